/*
 * Answers line and route queries on a byte grid that setGrid lends to the object. The probes share
 * walkLine and differ in the test they pass and the end they start from. findPath first moves
 * blocked ends onto free cells, then tries the straight line, and only then runs get_path, whose
 * cells turningPoints shortens. get_path receives no grid here, so the search's own grid must
 * match this one.
 */
#include "GridRoute.h"

#include <cstdlib>

#include "AStarSearch.h"

namespace {
const int kPathBufferInts = 400;
const int kMaxIterations = 1000;

int sign(int v)
{
    return (v > 0) - (v < 0);
}
} // namespace

void GridRoute::setGrid(int width, int height, const unsigned char* cells)
{
    // The cells are not copied, so the caller must keep them alive while queries run. Bad
    // arguments leave no grid, and inside then refuses every cell.
    if (!cells || width <= 0 || height <= 0) {
        m_width = m_height = 0;
        m_cells = nullptr;
        return;
    }
    m_width = width;
    m_height = height;
    m_cells = cells;
}

bool GridRoute::inside(int x, int y) const
{
    return m_cells && x >= 0 && y >= 0 && x < m_width && y < m_height;
}

bool GridRoute::isBlock(int x, int y) const
{
    return inside(x, y) && m_cells[y * m_width + x] != 0;
}

int GridRoute::astarIsWay(void* self, int x, int y)
{
    const GridRoute* route = static_cast<const GridRoute*>(self);
    if (!route->inside(x, y)) {
        return 0;
    }
    // A free cell (0) gives 1, a cell of value 1 gives 0 and a cell of value 2 gives -1.
    return 1 - route->m_cells[y * route->m_width + x];
}

// Bresenham-style walk from P towards Q. P itself is never tested; Q only when
// a minor-axis step lands on it.
template <typename Test>
bool GridRoute::walkLine(int px, int py, int qx, int qy, int& outX, int& outY, Test test) const
{
    const int dx = abs(qx - px);
    const int dy = abs(qy - py);
    const int sx = sign(qx - px);
    const int sy = sign(qy - py);
    int x = px;
    int y = py;

    if (2 * dx < 2 * dy) {
        // e tells on which side of the next cell border the line runs; 0 means it passes exactly
        // through a corner, so the cell beside that corner is not tested. From (0, 0) to (1, 3)
        // the walk tests (0, 1), skips (0, 2), tests (1, 2) and stops at y = 3.
        int e = dx - dy;
        y += sy;
        for (;;) {
            if (y == qy) return false;
            if (e != 0 && test(x, y)) break;
            int t = e + 2 * dx;
            if (t > 0) {
                x += sx;
                if (test(x, y)) break;
                t -= 2 * dy;
            }
            e = t;
            y += sy;
        }
    } else {
        // Equal ends come here with sx = 0 and return false at the first check.
        int e = dy - dx;
        for (;;) {
            x += sx;
            if (x == qx) return false;
            if (e != 0 && test(x, y)) break;
            e += 2 * dy;
            if (e >= 1) {
                y += sy;
                if (test(x, y)) break;
                e -= 2 * dx;
            }
        }
    }
    outX = x;
    outY = y;
    return true;
}

bool GridRoute::firstBlock(int x1, int y1, int x2, int y2, int& x, int& y) const
{
    if (!inside(x1, y1) || !inside(x2, y2)) return false;
    return walkLine(x1, y1, x2, y2, x, y, [this](int cx, int cy) { return isBlock(cx, cy); });
}

bool GridRoute::firstNotBlock(int x1, int y1, int x2, int y2, int& x, int& y) const
{
    if (!inside(x1, y1) || !inside(x2, y2)) return false;
    // isBlock is false outside the grid too, so a free cell must also be inside.
    return walkLine(x1, y1, x2, y2, x, y,
                    [this](int cx, int cy) { return inside(cx, cy) && !isBlock(cx, cy); });
}

bool GridRoute::lastNotBlock(int x1, int y1, int x2, int y2, int& x, int& y) const
{
    if (!inside(x1, y1) || !inside(x2, y2)) return false;
    return walkLine(x2, y2, x1, y1, x, y,
                    [this](int cx, int cy) { return inside(cx, cy) && !isBlock(cx, cy); });
}

void GridRoute::turningPoints(const std::vector<int>& cells, std::vector<int>& out)
{
    out.clear();
    if (cells.size() < 2) return;
    out.push_back(cells[0]);
    out.push_back(cells[1]);
    int dirX = 0, dirY = 0;
    bool haveDir = false;
    for (size_t i = 2; i + 1 < cells.size(); i += 2) {
        const int stepX = sign(cells[i] - cells[i - 2]);
        const int stepY = sign(cells[i + 1] - cells[i - 1]);
        // The same direction moves the last point on instead of adding one: (0,0), (1,0), (2,0),
        // (2,1) becomes (0,0), (2,0), (2,1). haveDir makes the first step add a point, which keeps
        // the start in place.
        if (haveDir && stepX == dirX && stepY == dirY) {
            out[out.size() - 2] = cells[i];
            out[out.size() - 1] = cells[i + 1];
        } else {
            out.push_back(cells[i]);
            out.push_back(cells[i + 1]);
            dirX = stepX;
            dirY = stepY;
            haveDir = true;
        }
    }
}

bool GridRoute::findPath(int x1, int y1, int x2, int y2, bool direct, std::vector<int>& out) const
{
    out.clear();
    if (!inside(x1, y1) || !inside(x2, y2)) return false;

    // The goal is pulled back towards the start as already moved, so the order matters. A direct
    // route skips this and may begin, end or pass on blocked cells.
    if (!direct) {
        int x, y;
        if (isBlock(x1, y1) && firstNotBlock(x1, y1, x2, y2, x, y)) {
            x1 = x;
            y1 = y;
        }
        if (isBlock(x1, y1)) return false;
        if (isBlock(x2, y2) && lastNotBlock(x1, y1, x2, y2, x, y)) {
            x2 = x;
            y2 = y;
        }
        if (isBlock(x2, y2)) return false;
    }
    if (x1 == x2 && y1 == y2) return false;

    int bx, by;
    if (direct || !firstBlock(x1, y1, x2, y2, bx, by)) {
        out = {x1, y1, x2, y2};
        return true;
    }

    int buffer[kPathBufferInts];
    const int points = get_path(x1, y1, x2, y2, buffer, kPathBufferInts, kMaxIterations);
    if (points <= 0) return false;

    // The search writes the target first; walk it from the start.
    std::vector<int> cells;
    cells.reserve(2 * points);
    // points counts x, y pairs, not ints: with 3 points the pairs are read at 4, 2 and 0.
    for (int i = points - 1; i >= 0; --i) {
        cells.push_back(buffer[2 * i]);
        cells.push_back(buffer[2 * i + 1]);
    }
    turningPoints(cells, out);
    return true;
}
