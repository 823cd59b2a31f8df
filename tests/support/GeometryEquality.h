#ifndef TARVEX_TEST_GEOMETRY_EQUALITY_H
#define TARVEX_TEST_GEOMETRY_EQUALITY_H

// Exact comparison and printing of points, sizes and rectangles, so that
// tests can compare them with EXPECT_EQ.

#include <ostream>

#include "CCGeometry.h"

namespace engine2d {

inline bool operator==(const CCPoint& a, const CCPoint& b) { return a.x == b.x && a.y == b.y; }
inline bool operator==(const CCSize& a, const CCSize& b) { return a.width == b.width && a.height == b.height; }
inline bool operator==(const CCRect& a, const CCRect& b) { return a.origin == b.origin && a.size == b.size; }
inline std::ostream& operator<<(std::ostream& os, const CCPoint& p) { return os << "(" << p.x << ", " << p.y << ")"; }
inline std::ostream& operator<<(std::ostream& os, const CCSize& s)
{
    return os << "(" << s.width << " x " << s.height << ")";
}
inline std::ostream& operator<<(std::ostream& os, const CCRect& r) { return os << r.origin << " " << r.size; }

} // namespace engine2d

#endif
