/*
 * Builds, compares and copies points, sizes and rectangles, tests rectangles for containment and
 * overlap, and reads all three from brace text. Rectangles are assembled from a point and a size,
 * so their copying and equality rest on those of the parts. A negative or NaN side is stopped
 * where a rectangle is set from four numbers, while copying, assignment and direct field writes
 * let it through. Text parsing runs through one splitter for "{a,b}"; the rectangle parser peels
 * its outer braces, hands each half to that splitter and checks the size before constructing.
 */
#include "CCGeometry.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CCCommon.h"

NS_CC_BEGIN

const CCPoint CCPointZero(0.0f, 0.0f);
const CCSize CCSizeZero(0.0f, 0.0f);
const CCRect CCRectZero(0.0f, 0.0f, 0.0f, 0.0f);

// ---- CCPoint ----

CCPoint::CCPoint() : x(0.0f), y(0.0f) {}

CCPoint::CCPoint(float x_, float y_) : x(x_), y(y_) {}

// The base is default-constructed, not copied: the new point gets its own id and a reference count
// of 1, whatever the count of the source.
CCPoint::CCPoint(const CCPoint& other) : CCObject(), x(other.x), y(other.y) {}

// Only the coordinates change; the target keeps its own id, reference count and pending
// autoreleases, so assigning to a retained point is fine for its holders.
CCPoint& CCPoint::operator=(const CCPoint& other)
{
    setPoint(other.x, other.y);
    return *this;
}

// The result is not autoreleased: the caller owns its one reference and must release it.
CCObject* CCPoint::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    return new CCPoint(x, y);
}

void CCPoint::setPoint(float x_, float y_)
{
    x = x_;
    y = y_;
}

// No tolerance is applied, so values reached by different arithmetic may differ in the last bit; a
// NaN component makes a point unequal even to itself.
bool CCPoint::equals(const CCPoint& target) const
{
    return x == target.x && y == target.y;
}

bool CCPoint::CCPointEqualToPoint(const CCPoint& point1, const CCPoint& point2)
{
    return point1.equals(point2);
}

// ---- CCSize ----

CCSize::CCSize() : width(0.0f), height(0.0f) {}

CCSize::CCSize(float width_, float height_) : width(width_), height(height_) {}

CCSize::CCSize(const CCSize& other) : CCObject(), width(other.width), height(other.height) {}

CCSize& CCSize::operator=(const CCSize& other)
{
    setSize(other.width, other.height);
    return *this;
}

CCObject* CCSize::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    return new CCSize(width, height);
}

void CCSize::setSize(float width_, float height_)
{
    width = width_;
    height = height_;
}

bool CCSize::equals(const CCSize& target) const
{
    return width == target.width && height == target.height;
}

bool CCSize::CCSizeEqualToSize(const CCSize& size1, const CCSize& size2)
{
    return size1.equals(size2);
}

// ---- CCRect ----

CCRect::CCRect()
{
    setRect(0.0f, 0.0f, 0.0f, 0.0f);
}

CCRect::CCRect(float x, float y, float width, float height)
{
    setRect(x, y, width, height);
}

// Copies take the members as they are: a rect whose size a script set
// negative through its fields exists already, and copying it (every value
// argument and result does) must not stop the program.
CCRect::CCRect(const CCRect& other)
    : CCObject()
    , origin(other.origin)
    , size(other.size)
{
}

CCRect& CCRect::operator=(const CCRect& other)
{
    origin = other.origin;
    size = other.size;
    return *this;
}

CCObject* CCRect::copyWithZone(CCZone* pZone)
{
    CC_UNUSED_PARAM(pZone);
    return new CCRect(*this);
}

void CCRect::setRect(float x, float y, float width, float height)
{
    // NaN fails these comparisons too, so it is stopped like a negative side.
    CCAssert(width >= 0.0f && height >= 0.0f, "width and height of Rect must not less than 0.");
    origin.x = x;
    origin.y = y;
    size.width = width;
    size.height = height;
}

CCRect CCRectSpanning(float x, float y, float width, float height)
{
    // The fields are written directly because setRect would assert on a NaN side. With x = 10 and
    // width = -4 the origin moves to 6 and the width becomes 4, covering 6 to 10.
    CCRect r;
    r.origin.x = width < 0 ? x + width : x;
    r.origin.y = height < 0 ? y + height : y;
    r.size.width = width < 0 ? -width : width;
    r.size.height = height < 0 ? -height : height;
    return r;
}

float CCRect::getMinX() const { return origin.x; }
float CCRect::getMidX() const { return origin.x + size.width * 0.5f; }
float CCRect::getMaxX() const { return origin.x + size.width; }
float CCRect::getMinY() const { return origin.y; }
float CCRect::getMidY() const { return origin.y + size.height * 0.5f; }
float CCRect::getMaxY() const { return origin.y + size.height; }

bool CCRect::equals(const CCRect& rect) const
{
    return origin.equals(rect.origin) && size.equals(rect.size);
}

bool CCRect::containsPoint(const CCPoint& point) const
{
    // A negative width puts the maximum left of the minimum, so no point can satisfy both tests.
    return point.x >= getMinX() && point.x <= getMaxX()
        && point.y >= getMinY() && point.y <= getMaxY();
}

bool CCRect::intersectsRect(const CCRect& rect) const
{
    // Tests for a gap on either axis and negates it. Spans 0 to 10 and 10 to 20 leave none, since
    // 10 < 10 is false.
    return !(getMaxX() < rect.getMinX() || rect.getMaxX() < getMinX()
             || getMaxY() < rect.getMinY() || rect.getMaxY() < getMinY());
}

bool CCRect::CCRectContainsPoint(const CCRect& rect, const CCPoint& point)
{
    return rect.containsPoint(point);
}

bool CCRect::CCRectEqualToRect(const CCRect& rect1, const CCRect& rect2)
{
    return rect1.equals(rect2);
}

bool CCRect::CCRectIntersectsRect(const CCRect& rect1, const CCRect& rect2)
{
    return rect1.intersectsRect(rect2);
}

// ---- text forms ----

namespace {

// "{a,b}" -> "a", "b". The content lies between the first '{' and the first
// '}', must be non-empty, hold no further brace and split at ',' into exactly
// two non-empty pieces.
bool splitWithForm(const char* pStr, std::vector<std::string>& strs)
{
    // Cleared first and filled only on success, so a failed split leaves the list empty.
    strs.clear();
    if (!pStr || !*pStr) {
        return false;
    }
    std::string content = pStr;
    size_t nPosLeft = content.find('{');
    size_t nPosRight = content.find('}');
    // A '}' ahead of the '{' would make the length below wrap around as an unsigned value.
    if (nPosLeft == std::string::npos || nPosRight == std::string::npos || nPosLeft > nPosRight) {
        return false;
    }
    std::string pointStr = content.substr(nPosLeft + 1, nPosRight - nPosLeft - 1);
    if (pointStr.empty() || pointStr.find_first_of("{}") != std::string::npos) {
        return false;
    }
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t comma = pointStr.find(',', start);
        // The piece after the last comma is kept even when empty, so "1," yields "1" and "" and is
        // refused below, as is "1,2,3" with its three pieces.
        pieces.push_back(pointStr.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start));
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) {
        return false;
    }
    strs = pieces;
    return true;
}

float toFloat(const std::string& s)
{
    // Text that does not start with a number reads as 0, so "{a,3}" gives 0 and 3 rather than a
    // failure.
    return (float)strtod(s.c_str(), NULL);
}

} // namespace

CCPoint CCPointFromString(const char* pszContent)
{
    std::vector<std::string> strs;
    if (!splitWithForm(pszContent, strs)) {
        return CCPointZero;
    }
    return CCPoint(toFloat(strs[0]), toFloat(strs[1]));
}

CCSize CCSizeFromString(const char* pszContent)
{
    std::vector<std::string> strs;
    if (!splitWithForm(pszContent, strs)) {
        return CCSizeZero;
    }
    return CCSize(toFloat(strs[0]), toFloat(strs[1]));
}

CCRect CCRectFromString(const char* pszContent)
{
    if (!pszContent) {
        return CCRectZero;
    }
    std::string content = pszContent;

    // The outer braces: the first '{' and the third '}'.
    size_t nPosLeft = content.find('{');
    size_t nPosRight = content.find('}');
    // The check for npos must stay in the condition: npos + 1 wraps to 0, and the search would
    // start over and find the first brace again.
    for (int i = 1; i < 3 && nPosRight != std::string::npos; ++i) {
        nPosRight = content.find('}', nPosRight + 1);
    }
    if (nPosLeft == std::string::npos || nPosRight == std::string::npos) {
        return CCRectZero;
    }
    // "{{1,2},{3,4}}" becomes "{1,2},{3,4}" here.
    content = content.substr(nPosLeft + 1, nPosRight - nPosLeft - 1);

    size_t nPointEnd = content.find('}');
    if (nPointEnd == std::string::npos) {
        return CCRectZero;
    }
    // Searching from the point's closing brace skips the comma between x and y, so the cut falls
    // between the halves "{1,2}" and "{3,4}".
    size_t nSep = content.find(',', nPointEnd);
    if (nSep == std::string::npos) {
        return CCRectZero;
    }
    std::string pointStr = content.substr(0, nSep);
    std::string sizeStr = content.substr(nSep + 1);

    std::vector<std::string> pointInfo, sizeInfo;
    if (!splitWithForm(pointStr.c_str(), pointInfo) || !splitWithForm(sizeStr.c_str(), sizeInfo)) {
        return CCRectZero;
    }
    float width = toFloat(sizeInfo[0]);
    float height = toFloat(sizeInfo[1]);
    // Rectangle texts come from files; a negative (or NaN) size is bad data,
    // not a broken precondition of the caller.
    if (!(width >= 0.0f && height >= 0.0f)) {
        CCLog("CCRectFromString: negative size in \"%s\", using the zero rectangle", pszContent);
        return CCRectZero;
    }
    return CCRect(toFloat(pointInfo[0]), toFloat(pointInfo[1]), width, height);
}

NS_CC_END
