/*
 * Draws points, lines, polygons and curves straight away with one flat-colour shader program. Each
 * shape turns its points into two-float vertices, calls prepare to set up the program, matrix,
 * colour and attributes, and then submit, which issues the GL call and counts it. The curve
 * functions first fill a vector through a separate vertex builder that touches no GL, then draw it
 * as a line strip. The program, its uniform locations, the current colour and the point size are
 * shared by all of these calls and keep their values between them.
 */
#include "CCDrawingPrimitives.h"

#include <cmath>

#include "CCCommon.h"
#include "CCDirector.h"
#include "CCGLProgram.h"
#include "CCPointArray.h"
#include "CCShaderCache.h"
#include "ccGLStateCache.h"

NS_CC_BEGIN

namespace {

// Turns true only once the program has been found and its uniforms looked up.
bool s_bInitialized = false;
CCGLProgram* s_pShader = NULL;
GLint s_nColorLocation = -1;
GLint s_nPointSizeLocation = -1;
ccColor4F s_tColor = {1.0f, 1.0f, 1.0f, 1.0f};
// Holds the size after scaling by the director's content scale factor, ready for the shader.
GLfloat s_fPointSize = 1.0f;

// Runs at the start of each prepare, so drawing works without ccDrawInit. When the program is
// missing the flag stays false, so the next draw looks it up, and logs, again.
void lazy_init()
{
    if (s_bInitialized) {
        return;
    }
    s_pShader = CCShaderCache::sharedShaderCache()->programForKey(kCCShader_Position_uColor);
    if (!s_pShader) {
        CCLog("drawing primitives: no program \"%s\"", kCCShader_Position_uColor);
        return;
    }
    // This reference keeps the program alive for the static pointer; ccDrawFree gives it back.
    s_pShader->retain();
    s_nColorLocation = glGetUniformLocation(s_pShader->getProgram(), "u_color");
    s_nPointSizeLocation = glGetUniformLocation(s_pShader->getProgram(), "u_pointSize");
    s_bInitialized = true;
}

// Steps 1 to 4 of every draw: program, matrix, colour, attributes. False
// when there is no program to draw with.
bool prepare(const ccColor4F& color, bool withPointSize)
{
    lazy_init();
    if (!s_pShader) {
        return false;
    }
    // The program must be current before the uniforms are set, because GL writes uniforms to the
    // program in use.
    s_pShader->use();
    s_pShader->setUniformForModelViewProjectionMatrix();
    s_pShader->setUniformLocationWith4fv(s_nColorLocation, (const GLfloat*)&color.r, 1);
    if (withPointSize) {
        s_pShader->setUniformLocationWith1f(s_nPointSizeLocation, s_fPointSize);
    }
    ccGLEnableVertexAttribs(kCCVertexAttribFlag_Position);
    return true;
}

// Hands GL a pointer into the caller's memory, so the vertices must live until glDrawArrays
// returns, and no buffer object may be bound to GL_ARRAY_BUFFER, or the pointer would be read as
// an offset into it. Expects a successful prepare just before.
void submit(GLenum mode, const ccVertex2F* vertices, size_t count)
{
    glVertexAttribPointer(kCCVertexAttrib_Position, 2, GL_FLOAT, GL_FALSE, 0, vertices);
    glDrawArrays(mode, 0, (GLsizei)count);
    g_uNumberOfDraws++;
}

// Tests for an empty vector before prepare, since an empty call should change no GL state; the
// point and polygon functions order their checks the same way.
void drawStrip(const std::vector<ccVertex2F>& vertices)
{
    if (vertices.empty() || !prepare(s_tColor, false)) {
        return;
    }
    submit(GL_LINE_STRIP, vertices.data(), vertices.size());
}

ccVertex2F toVertex(const CCPoint& p)
{
    ccVertex2F v = {p.x, p.y};
    return v;
}

// Holds a script's count to the cap (with a log line when it was above).
unsigned int capSegments(unsigned int segments, const char* what)
{
    if (segments > kCCDrawMaxSegments) {
        CCLog("%s: %u segments, drawing %u", what, segments, (unsigned int)kCCDrawMaxSegments);
        return kCCDrawMaxSegments;
    }
    return segments;
}

} // namespace

void ccDrawInit()
{
    lazy_init();
}

// Resets everything lazy_init set up, so the next draw fetches the program and its locations
// afresh. The colour and the point size are kept.
void ccDrawFree()
{
    CC_SAFE_RELEASE_NULL(s_pShader);
    s_nColorLocation = -1;
    s_nPointSizeLocation = -1;
    s_bInitialized = false;
}

// ---- points, lines, polygons

void ccDrawPoint(const CCPoint& point)
{
    if (!prepare(s_tColor, true)) {
        return;
    }
    ccVertex2F p = toVertex(point);
    submit(GL_POINTS, &p, 1);
}

void ccDrawPoints(const CCPoint* points, unsigned int numberOfPoints)
{
    if (!points || numberOfPoints == 0 || !prepare(s_tColor, true)) {
        return;
    }
    std::vector<ccVertex2F> vertices(numberOfPoints);
    for (unsigned int i = 0; i < numberOfPoints; i++) {
        vertices[i] = toVertex(points[i]);
    }
    submit(GL_POINTS, vertices.data(), vertices.size());
}

void ccDrawLine(const CCPoint& origin, const CCPoint& destination)
{
    if (!prepare(s_tColor, false)) {
        return;
    }
    ccVertex2F vertices[2] = {toVertex(origin), toVertex(destination)};
    submit(GL_LINES, vertices, 2);
}

// Draws the outline as four separate lines, which adds four to the draw count rather than one.
void ccDrawRect(CCPoint origin, CCPoint destination)
{
    ccDrawLine(CCPoint(origin.x, origin.y), CCPoint(destination.x, origin.y));
    ccDrawLine(CCPoint(destination.x, origin.y), CCPoint(destination.x, destination.y));
    ccDrawLine(CCPoint(destination.x, destination.y), CCPoint(origin.x, destination.y));
    ccDrawLine(CCPoint(origin.x, destination.y), CCPoint(origin.x, origin.y));
}

void ccDrawSolidRect(CCPoint origin, CCPoint destination, ccColor4F color)
{
    // The corners must run around the edge for the triangle fan: (0,0) and (10,5) give (0,0),
    // (10,0), (10,5), (0,5), filled as two triangles sharing the diagonal from the first corner.
    CCPoint vertices[] = {origin, CCPoint(destination.x, origin.y), destination,
                          CCPoint(origin.x, destination.y)};
    ccDrawSolidPoly(vertices, 4, color);
}

void ccDrawPoly(const CCPoint* poli, unsigned int numberOfPoints, bool closePolygon)
{
    if (!poli || numberOfPoints == 0 || !prepare(s_tColor, false)) {
        return;
    }
    std::vector<ccVertex2F> vertices(numberOfPoints);
    for (unsigned int i = 0; i < numberOfPoints; i++) {
        vertices[i] = toVertex(poli[i]);
    }
    // GL_LINE_LOOP adds the edge from the last point to the first, so callers need not repeat the
    // first point.
    submit(closePolygon ? GL_LINE_LOOP : GL_LINE_STRIP, vertices.data(), vertices.size());
}

// Fills with the colour passed in and leaves the current drawing colour alone. The fan spreads
// from the first point, which suits convex outlines; a concave one can be filled beyond its edges.
void ccDrawSolidPoly(const CCPoint* poli, unsigned int numberOfPoints, ccColor4F color)
{
    if (!poli || numberOfPoints == 0 || !prepare(color, false)) {
        return;
    }
    std::vector<ccVertex2F> vertices(numberOfPoints);
    for (unsigned int i = 0; i < numberOfPoints; i++) {
        vertices[i] = toVertex(poli[i]);
    }
    submit(GL_TRIANGLE_FAN, vertices.data(), vertices.size());
}

// ---- curves

bool ccCircleVertices(const CCPoint& center, float radius, float angle, unsigned int segments,
                      bool drawLineToCenter, float scaleX, float scaleY, std::vector<ccVertex2F>& out)
{
    out.clear();
    if (segments == 0) {
        // The angular step would be infinite and every vertex undefined.
        CCLog("ccDrawCircle: 0 segments, nothing drawn");
        return false;
    }
    // Capping comes before the step is computed, so a capped circle still goes all the way round,
    // only more coarsely.
    segments = capSegments(segments, "ccDrawCircle");
    const float coef = 2.0f * (float)M_PI / segments;
    out.reserve((size_t)segments + 2);
    // The bound is inclusive: the last vertex repeats the first angle and closes the strip. With 4
    // segments the step is a quarter turn and 5 rim vertices come out, or 6 with the centre.
    for (unsigned int i = 0; i <= segments; i++) {
        float rads = i * coef;
        // Scaling comes after the rotation, so an ellipse keeps its axes along x and y, and the
        // angle only moves the point where the strip starts.
        float j = radius * cosf(rads + angle) * scaleX + center.x;
        float k = radius * sinf(rads + angle) * scaleY + center.y;
        ccVertex2F v = {j, k};
        out.push_back(v);
    }
    if (drawLineToCenter) {
        // As the last vertex, the centre adds a radius line from the start of the rim.
        out.push_back(toVertex(center));
    }
    return true;
}

// With 0 segments the loop is skipped and only the destination is stored; a strip of one vertex
// shows no line.
bool ccQuadBezierVertices(const CCPoint& origin, const CCPoint& control, const CCPoint& destination,
                          unsigned int segments, std::vector<ccVertex2F>& out)
{
    out.clear();
    segments = capSegments(segments, "ccDrawQuadBezier");
    out.reserve((size_t)segments + 1);
    float t = 0.0f;
    for (unsigned int i = 0; i < segments; i++) {
        // The three weights sum to 1; halfway, at t = 0.5, they are 0.25, 0.5 and 0.25.
        float x = powf(1 - t, 2) * origin.x + 2.0f * (1 - t) * t * control.x + t * t * destination.x;
        float y = powf(1 - t, 2) * origin.y + 2.0f * (1 - t) * t * control.y + t * t * destination.y;
        ccVertex2F v = {x, y};
        out.push_back(v);
        t += 1.0f / segments;
    }
    // Appended as given instead of being computed, so the rounding that builds up in t cannot move
    // the end of the curve.
    out.push_back(toVertex(destination));
    return true;
}

// Works like the quadratic builder, including its result for 0 segments, but with two control
// points; at t = 0.5 the weights are 0.125, 0.375, 0.375 and 0.125.
bool ccCubicBezierVertices(const CCPoint& origin, const CCPoint& control1, const CCPoint& control2,
                           const CCPoint& destination, unsigned int segments, std::vector<ccVertex2F>& out)
{
    out.clear();
    segments = capSegments(segments, "ccDrawCubicBezier");
    out.reserve((size_t)segments + 1);
    float t = 0;
    for (unsigned int i = 0; i < segments; i++) {
        float x = powf(1 - t, 3) * origin.x + 3.0f * powf(1 - t, 2) * t * control1.x
                  + 3.0f * (1 - t) * t * t * control2.x + t * t * t * destination.x;
        float y = powf(1 - t, 3) * origin.y + 3.0f * powf(1 - t, 2) * t * control1.y
                  + 3.0f * (1 - t) * t * t * control2.y + t * t * t * destination.y;
        ccVertex2F v = {x, y};
        out.push_back(v);
        t += 1.0f / segments;
    }
    out.push_back(toVertex(destination));
    return true;
}

// Returns false with an empty vector when there is no list, no point or no segment. Otherwise it
// yields one vertex more than the capped segment count, spaced evenly in the curve's parameter,
// not in distance.
bool ccCardinalSplineVertices(CCPointArray* config, float tension, unsigned int segments,
                              std::vector<ccVertex2F>& out)
{
    out.clear();
    if (!config || config->count() == 0) {
        return false;
    }
    if (segments == 0) {
        // i / segments would be 0 / 0 for the only vertex.
        CCLog("ccDrawCardinalSpline: 0 segments, nothing drawn");
        return false;
    }
    segments = capSegments(segments, "ccDrawCardinalSpline");
    out.reserve((size_t)segments + 1);

    const unsigned int n = config->count();
    // One share of the curve per span between two control points, so that
    // the curve reaches the last point at the end and not a span early.
    const float deltaT = n > 1 ? 1.0f / (n - 1) : 1.0f;

    for (unsigned int i = 0; i < segments + 1; i++) {
        float dt = (float)i / segments;
        int p;
        float lt;
        // The exact comparison holds for the last vertex, where i equals segments. Without this
        // case p would step past the last span with lt at 0; here the curve is pinned to its end
        // instead.
        if (dt == 1) {
            p = (int)n - 1;
            lt = 1;
        } else {
            // p is the span and lt the position within it, from 0 to 1. With 3 points and 4
            // segments deltaT is 0.5, so i = 3 gives dt = 0.75, p = 1 and lt = 0.5, the middle of
            // the second span.
            p = (int)(dt / deltaT);
            lt = (dt - deltaT * (float)p) / deltaT;
        }
        // Indices before the first point take the first, past the last the
        // last.
        CCPoint pp0 = config->getControlPointAtIndex(p - 1);
        // pp1 and pp2 bound the span; pp0 and pp3 are the neighbours that shape its slope at
        // either end.
        CCPoint pp1 = config->getControlPointAtIndex(p + 0);
        CCPoint pp2 = config->getControlPointAtIndex(p + 1);
        CCPoint pp3 = config->getControlPointAtIndex(p + 2);
        out.push_back(toVertex(ccCardinalSplineAt(pp0, pp1, pp2, pp3, tension, lt)));
    }
    return true;
}

void ccDrawCircle(const CCPoint& center, float radius, float angle, unsigned int segments, bool drawLineToCenter,
                  float scaleX, float scaleY)
{
    std::vector<ccVertex2F> vertices;
    if (ccCircleVertices(center, radius, angle, segments, drawLineToCenter, scaleX, scaleY, vertices)) {
        drawStrip(vertices);
    }
}

void ccDrawCircle(const CCPoint& center, float radius, float angle, unsigned int segments, bool drawLineToCenter)
{
    ccDrawCircle(center, radius, angle, segments, drawLineToCenter, 1.0f, 1.0f);
}

void ccDrawQuadBezier(const CCPoint& origin, const CCPoint& control, const CCPoint& destination,
                      unsigned int segments)
{
    std::vector<ccVertex2F> vertices;
    if (ccQuadBezierVertices(origin, control, destination, segments, vertices)) {
        drawStrip(vertices);
    }
}

void ccDrawCubicBezier(const CCPoint& origin, const CCPoint& control1, const CCPoint& control2,
                       const CCPoint& destination, unsigned int segments)
{
    std::vector<ccVertex2F> vertices;
    if (ccCubicBezierVertices(origin, control1, control2, destination, segments, vertices)) {
        drawStrip(vertices);
    }
}

void ccDrawCardinalSpline(CCPointArray* config, float tension, unsigned int segments)
{
    std::vector<ccVertex2F> vertices;
    if (ccCardinalSplineVertices(config, tension, segments, vertices)) {
        drawStrip(vertices);
    }
}

// A cardinal spline with the tension fixed at 0.5; the same inputs draw nothing.
void ccDrawCatmullRom(CCPointArray* points, unsigned int segments)
{
    ccDrawCardinalSpline(points, 0.5f, segments);
}

// ---- state

void ccDrawColor4F(GLfloat r, GLfloat g, GLfloat b, GLfloat a)
{
    s_tColor.r = r;
    s_tColor.g = g;
    s_tColor.b = b;
    s_tColor.a = a;
}

void ccDrawColor4B(GLubyte r, GLubyte g, GLubyte b, GLubyte a)
{
    // Maps 0 to 255 onto 0.0 to 1.0, so 51 becomes 0.2.
    s_tColor.r = r / 255.0f;
    s_tColor.g = g / 255.0f;
    s_tColor.b = b / 255.0f;
    s_tColor.a = a / 255.0f;
}

// The factor is applied when the size is set: size 4 at factor 2 stores 8, and a later change of
// the factor does not alter it.
void ccPointSize(GLfloat pointSize)
{
    s_fPointSize = pointSize * CCDirector::sharedDirector()->getContentScaleFactor();
}

ccColor4F ccDrawGetColor()
{
    return s_tColor;
}

// Returns the scaled size, so passing the result back to ccPointSize would apply the factor twice.
GLfloat ccDrawGetPointSize()
{
    return s_fPointSize;
}

NS_CC_END
