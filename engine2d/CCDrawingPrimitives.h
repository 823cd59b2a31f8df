#ifndef ENGINE2D_DRAWING_PRIMITIVES_H
#define ENGINE2D_DRAWING_PRIMITIVES_H

// Immediate-mode drawing of points, lines, polygons, circles, Bezier curves
// and cardinal splines, in the current matrices, with the program
// "ShaderPosition_uColor" and one module-wide colour and point size. Each
// call is one GL draw call; blending and depth are left as they are. Main
// (GL) thread only.
//
// Segment counts come from scripts: a circle or spline needs at least one
// segment (0 draws nothing, with a log line) and any curve is held to at
// most kCCDrawMaxSegments segments, so no count can overflow the vertex
// array.

#include <vector>

#include "CCGeometry.h"
#include "ccTypes.h"

NS_CC_BEGIN

class CCPointArray;

enum {
    kCCDrawMaxSegments = 4096,
};

// Looks the program and its uniforms up now rather than at the first draw.
void CC_DLL ccDrawInit();
// Forgets the program (it is looked up again at the next draw).
void CC_DLL ccDrawFree();

void CC_DLL ccDrawPoint(const CCPoint& point);
void CC_DLL ccDrawPoints(const CCPoint* points, unsigned int numberOfPoints);
void CC_DLL ccDrawLine(const CCPoint& origin, const CCPoint& destination);
void CC_DLL ccDrawRect(CCPoint origin, CCPoint destination);
void CC_DLL ccDrawSolidRect(CCPoint origin, CCPoint destination, ccColor4F color);
void CC_DLL ccDrawPoly(const CCPoint* vertices, unsigned int numOfVertices, bool closePolygon);
// In the given colour; the current colour is neither used nor changed.
void CC_DLL ccDrawSolidPoly(const CCPoint* poli, unsigned int numberOfPoints, ccColor4F color);
void CC_DLL ccDrawCircle(const CCPoint& center, float radius, float angle, unsigned int segments,
                         bool drawLineToCenter, float scaleX, float scaleY);
void CC_DLL ccDrawCircle(const CCPoint& center, float radius, float angle, unsigned int segments,
                         bool drawLineToCenter);
void CC_DLL ccDrawQuadBezier(const CCPoint& origin, const CCPoint& control, const CCPoint& destination,
                             unsigned int segments);
void CC_DLL ccDrawCubicBezier(const CCPoint& origin, const CCPoint& control1, const CCPoint& control2,
                              const CCPoint& destination, unsigned int segments);
void CC_DLL ccDrawCatmullRom(CCPointArray* arrayOfControlPoints, unsigned int segments);
void CC_DLL ccDrawCardinalSpline(CCPointArray* config, float tension, unsigned int segments);

void CC_DLL ccDrawColor4B(GLubyte r, GLubyte g, GLubyte b, GLubyte a);
void CC_DLL ccDrawColor4F(GLfloat r, GLfloat g, GLfloat b, GLfloat a);
void CC_DLL ccPointSize(GLfloat pointSize);

// The current colour and point size.
ccColor4F CC_DLL ccDrawGetColor();
GLfloat CC_DLL ccDrawGetPointSize();

// The vertices the curve primitives draw, for the line strip in order. Each
// clears `out`; false (out empty) when nothing is to be drawn.
// Circle: segments + 1 points on the ellipse from `angle`, then the centre
// when drawLineToCenter.
bool CC_DLL ccCircleVertices(const CCPoint& center, float radius, float angle, unsigned int segments,
                             bool drawLineToCenter, float scaleX, float scaleY, std::vector<ccVertex2F>& out);
// segments + 1 points, the last exactly the destination (0 segments: the
// destination alone).
bool CC_DLL ccQuadBezierVertices(const CCPoint& origin, const CCPoint& control, const CCPoint& destination,
                                 unsigned int segments, std::vector<ccVertex2F>& out);
bool CC_DLL ccCubicBezierVertices(const CCPoint& origin, const CCPoint& control1, const CCPoint& control2,
                                  const CCPoint& destination, unsigned int segments,
                                  std::vector<ccVertex2F>& out);
// segments + 1 points from the first control point to the last, which the
// curve passes through at i / segments = k / (count - 1); the first segment
// takes the first point as its outer neighbour, the last the last point.
bool CC_DLL ccCardinalSplineVertices(CCPointArray* config, float tension, unsigned int segments,
                                     std::vector<ccVertex2F>& out);

NS_CC_END

#endif
