#ifndef ENGINE2D_GEOMETRY_H
#define ENGINE2D_GEOMETRY_H

// Points, sizes and rectangles. They are CCObjects (they can be stored in
// containers and copied through the copy protocol) but are used as values:
// built on the stack, copied and returned by value.

#include "CCObject.h"

NS_CC_BEGIN

class CC_DLL CCPoint : public CCObject
{
public:
    float x;
    float y;

public:
    CCPoint();
    CCPoint(float x, float y);
    CCPoint(const CCPoint& other);
    CCPoint& operator=(const CCPoint& other);
    virtual CCObject* copyWithZone(CCZone* pZone);

    void setPoint(float x, float y);
    // Exact comparison of both components.
    bool equals(const CCPoint& target) const;

    static bool CCPointEqualToPoint(const CCPoint& point1, const CCPoint& point2);
};

class CC_DLL CCSize : public CCObject
{
public:
    float width;
    float height;

public:
    CCSize();
    CCSize(float width, float height);
    CCSize(const CCSize& other);
    CCSize& operator=(const CCSize& other);
    virtual CCObject* copyWithZone(CCZone* pZone);

    void setSize(float width, float height);
    bool equals(const CCSize& target) const;

    static bool CCSizeEqualToSize(const CCSize& size1, const CCSize& size2);
};

class CC_DLL CCRect : public CCObject
{
public:
    CCPoint origin;
    CCSize size;

public:
    CCRect();
    // Width and height must not be negative (asserted, as in setRect).
    CCRect(float x, float y, float width, float height);
    CCRect(const CCRect& other);
    CCRect& operator=(const CCRect& other);
    virtual CCObject* copyWithZone(CCZone* pZone);

    // Asserts a non-negative width and height. Outside data (file contents)
    // must be checked by its reader before it gets here.
    void setRect(float x, float y, float width, float height);

    float getMinX() const;
    float getMidX() const;
    float getMaxX() const;
    float getMinY() const;
    float getMidY() const;
    float getMaxY() const;

    bool equals(const CCRect& rect) const;
    // Edges count as inside.
    bool containsPoint(const CCPoint& point) const;
    // Rectangles that only touch at an edge intersect.
    bool intersectsRect(const CCRect& rect) const;

    static bool CCRectContainsPoint(const CCRect& rect, const CCPoint& point);
    static bool CCRectEqualToRect(const CCRect& rect1, const CCRect& rect2);
    static bool CCRectIntersectsRect(const CCRect& rect1, const CCRect& rect2);
};

#define CCPointMake(x, y) engine2d::CCPoint((float)(x), (float)(y))
#define CCSizeMake(width, height) engine2d::CCSize((float)(width), (float)(height))
#define CCRectMake(x, y, width, height) \
    engine2d::CCRect((float)(x), (float)(y), (float)(width), (float)(height))

// The rect over x .. x + width and y .. y + height whatever the signs of
// width and height: a negative side turns around its origin (a mirrored
// extent), a NaN side stays NaN (the rect then holds no point). For rects
// computed from sizes, scales and offsets that scripts choose, where the
// constructor would stop on its check for negative sides.
CCRect CCRectSpanning(float x, float y, float width, float height);

// The zero values returned as defaults and on failure.
extern const CCPoint CCPointZero;
extern const CCSize CCSizeZero;
extern const CCRect CCRectZero;

// Text forms used by property lists: "{x,y}", "{w,h}" and "{{x,y},{w,h}}".
// Numbers are read with strtod (leading blanks, sign, fraction, exponent;
// trailing junk ignored). Text of any other form gives the zero value; a
// rectangle text with a negative width or height is bad data and also gives
// the zero rectangle, with a log line.
CCPoint CCPointFromString(const char* pszContent);
CCSize CCSizeFromString(const char* pszContent);
CCRect CCRectFromString(const char* pszContent);

NS_CC_END

#endif
