#include "AStarSearch.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Layout, chosen so that the inner loop touches little memory and makes few
// unpredictable branches:
// - a move mask per grid cell: bit d is set when the neighbour in direction d
//   lies in the grid, is passable and, for a diagonal, both cells beside the
//   step are passable. It is built from the callback when the grid is set and
//   refreshed around a cell when a dynamic block changes it, so a search never
//   calls the callback. A grid too large for the mask to fit the memory the
//   tables used to take falls back to asking the callback per expanded cell.
// - per window cell a mark and G (8 bytes) and the parent's direction (1 byte);
// - the heap holds (F, window cell) pairs, so a comparison is one integer
//   compare on F and needs no second table.
// Routes depend on the exact expansion order, so it is fixed: neighbours are
// visited in row order (the bit order below), a new item rises over parents
// of equal F, a moved-down item sinks below children of equal F with the
// right child preferred, and a lowered G changes F only for the item at the
// top of the heap (other items keep their F and place).

namespace {

const int kWindowSide = 2 * kAStarWindowRadius + 1;          // 641
const int kWindowCells = kWindowSide * kWindowSide;
const uint32_t kStampLimit = 100000000;   // marks are cleared past it

// Direction d: bit order is row by row, y - 1 first, then x - 1 first.
constexpr int kDx[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kDy[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int kStepCost[8] = {14, 10, 14, 10, 10, 14, 10, 14};
const int kWindowStep[8] = {-kWindowSide - 1, -kWindowSide, -kWindowSide + 1, -1, 1,
                            kWindowSide - 1,  kWindowSide,  kWindowSide + 1};

// F of a new neighbour is F(current) + kFStep[side][d], where F(current) is
// taken as G + H of the current cell and side = 3 * (sign(x - targetX) + 1) +
// sign(y - targetY) + 1. H = 10 x Manhattan distance changes by 10 per axis
// the step moves on: down when it moves towards the target's column (or row),
// up when away from it or off it.
struct FStepTable {
    int step[9][8];
    constexpr FStepTable() : step()
    {
        for (int sx = -1; sx <= 1; ++sx) {
            for (int sy = -1; sy <= 1; ++sy) {
                for (int d = 0; d < 8; ++d) {
                    const int dx = kDx[d], dy = kDy[d];
                    const int hx = sx == 0 ? (dx != 0) : dx * sx;
                    const int hy = sy == 0 ? (dy != 0) : dy * sy;
                    step[3 * (sx + 1) + sy + 1][d] = kStepCost[d] + 10 * (hx + hy);
                }
            }
        }
    }
};
constexpr FStepTable kFStep;

// The bit of the way back to the parent, by the direction from the parent
// (8: the start, which has none).
const unsigned kBackBit[9] = {1u << 7, 1u << 6, 1u << 5, 1u << 4, 1u << 3, 1u << 2, 1u << 1, 1u << 0, 0};

// Directions that leave the window across each of its edges.
const unsigned kLeftDirs = (1u << 0) | (1u << 3) | (1u << 5);
const unsigned kRightDirs = (1u << 2) | (1u << 4) | (1u << 7);
const unsigned kTopDirs = (1u << 0) | (1u << 1) | (1u << 2);
const unsigned kBottomDirs = (1u << 5) | (1u << 6) | (1u << 7);

struct Node {
    uint32_t mark;   // open or closed stamp of the search that touched it last
    int32_t g;
};

struct HeapEntry {
    int32_t f;
    uint32_t cell;   // window cell
};

struct SearchTables {
    std::vector<Node> nodes;             // one per window cell
    std::vector<unsigned char> parent;   // direction from the parent, per window cell
    std::vector<HeapEntry> heap;         // heap[1] is the top
};

SearchTables* s_tables = nullptr;
uint32_t s_closedStamp = 10;
unsigned long s_expansions = 0;

int s_width = 0;
int s_height = 0;
void* s_context = nullptr;
AStarIsWayFunc s_isWay = nullptr;
std::vector<unsigned char> s_moves;   // per grid cell; empty when the grid has none

size_t tableBytes()
{
    return (size_t)kWindowCells * (sizeof(Node) + 1) + (size_t)(kWindowCells + 1) * sizeof(HeapEntry);
}

// The memory the search may hold: that of tables with 16-byte cell entries,
// 4-byte heap slots and 16-byte items per window cell. The masks may use what
// the compact tables leave of it; a larger grid is searched through the
// callback.
size_t memoryBudget()
{
    return (size_t)kWindowCells * 16 + (size_t)(kWindowCells + 2) * (4 + 16);
}

SearchTables& tables()
{
    if (!s_tables) {
        s_tables = new SearchTables();
        s_tables->nodes.assign(kWindowCells, Node{0, 0});
        s_tables->parent.assign(kWindowCells, 0);
        s_tables->heap.assign(kWindowCells + 1, HeapEntry{0, 0});
    }
    return *s_tables;
}

bool insideGrid(int x, int y)
{
    return x >= 0 && y >= 0 && x < s_width && y < s_height;
}

bool passable(int x, int y)
{
    return s_isWay(s_context, x, y) != 0;
}

// The move mask of (x, y), asked from the callback; (x, y) is inside the grid.
unsigned movesAt(int x, int y)
{
    bool way[3][3];
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            way[dy + 1][dx + 1] = (dx || dy) && insideGrid(x + dx, y + dy) && passable(x + dx, y + dy);
        }
    }
    unsigned m = 0;
    for (int d = 0; d < 8; ++d) {
        const int dx = kDx[d], dy = kDy[d];
        bool ok = way[dy + 1][dx + 1];
        if (ok && dx && dy) ok = way[1][dx + 1] && way[dy + 1][1];
        m |= (unsigned)ok << d;
    }
    return m;
}

// Builds the mask of every cell from three rolling rows of passability, so
// the callback is asked once per cell.
void buildMoves()
{
    const int w = s_width;
    std::vector<unsigned char> rows(3 * (size_t)(w + 2), 0);   // each row padded by a blocked cell
    auto row = [&](int y) { return &rows[(size_t)((y + 3) % 3) * (w + 2) + 1]; };
    auto fill = [&](int y) {
        unsigned char* r = row(y);
        for (int x = 0; x < w; ++x) r[x] = passable(x, y) ? 1 : 0;
    };
    fill(0);
    for (int y = 0; y < s_height; ++y) {
        if (y + 1 < s_height) {
            fill(y + 1);
        } else {
            std::memset(row(y + 1) - 1, 0, (size_t)w + 2);
        }
        if (y == 0) std::memset(row(-1) - 1, 0, (size_t)w + 2);
        const unsigned char* up = row(y - 1);
        const unsigned char* mid = row(y);
        const unsigned char* down = row(y + 1);
        unsigned char* out = &s_moves[(size_t)y * w];
        for (int x = 0; x < w; ++x) {
            const unsigned n = up[x], s = down[x], wst = mid[x - 1], e = mid[x + 1];
            out[x] = (unsigned char)((up[x - 1] & n & wst) | (n << 1) | ((up[x + 1] & n & e) << 2) |
                                     (wst << 3) | (e << 4) | ((down[x - 1] & s & wst) << 5) | (s << 6) |
                                     ((down[x + 1] & s & e) << 7));
        }
    }
}

} // namespace

void set_map_params(int width, int height, void* context, AStarIsWayFunc isWay)
{
    s_width = width > 0 ? width : 0;
    s_height = height > 0 ? height : 0;
    s_context = context;
    s_isWay = isWay;

    const size_t cells = (size_t)s_width * (size_t)s_height;
    if (!isWay || cells == 0 || tableBytes() + cells > memoryBudget()) {
        std::vector<unsigned char>().swap(s_moves);
        return;
    }
    if (s_moves.size() != cells) {
        std::vector<unsigned char>(cells).swap(s_moves);
    }
    buildMoves();
}

void astarCellChanged(int x, int y)
{
    if (s_moves.empty() || !insideGrid(x, y)) {
        return;
    }
    // The masks that depend on (x, y) are those of the cells around it.
    for (int cy = y - 1; cy <= y + 1; ++cy) {
        for (int cx = x - 1; cx <= x + 1; ++cx) {
            if (insideGrid(cx, cy)) {
                s_moves[(size_t)cy * s_width + cx] = (unsigned char)movesAt(cx, cy);
            }
        }
    }
}

unsigned long astarExpansionCount()
{
    return s_expansions;
}

unsigned long astarMemoryFootprint()
{
    size_t bytes = s_moves.capacity();
    if (s_tables) {
        bytes += s_tables->nodes.capacity() * sizeof(Node) + s_tables->parent.capacity() +
                 s_tables->heap.capacity() * sizeof(HeapEntry);
    }
    return (unsigned long)bytes;
}

int get_path(int startX, int startY, int targetX, int targetY, int* path, int pathSize,
             int maxIterations)
{
    if (!s_isWay || !path || pathSize < 2) {
        return 0;
    }
    if (!insideGrid(startX, startY) || !insideGrid(targetX, targetY)) {
        return 0;
    }
    if (abs(targetX - startX) > kAStarWindowRadius || abs(targetY - startY) > kAStarWindowRadius) {
        return 0;
    }
    if (startX == targetX && startY == targetY) {
        return 0;
    }
    if (!passable(targetX, targetY)) {
        return 0;
    }

    SearchTables& t = tables();
    if (s_closedStamp > kStampLimit) {
        for (Node& n : t.nodes) {
            n.mark = 0;
        }
        s_closedStamp = 10;
    }
    s_closedStamp += 2;
    const uint32_t closed = s_closedStamp;
    const uint32_t open = closed - 1;

    Node* const nodes = t.nodes.data();
    unsigned char* const parent = t.parent.data();
    HeapEntry* const heap = t.heap.data();
    const unsigned char* const moves = s_moves.empty() ? nullptr : s_moves.data();
    const int width = s_width;

    // Window cell of (x, y) is (y - originY) * side + (x - originX); the start
    // sits at the centre.
    const int originX = startX - kAStarWindowRadius;
    const int originY = startY - kAStarWindowRadius;
    const uint32_t startCell = (uint32_t)(kAStarWindowRadius * kWindowSide + kAStarWindowRadius);
    const uint32_t targetCell =
        (uint32_t)((targetY - originY) * kWindowSide + (targetX - originX));

    int heapCount = 1;
    heap[1] = HeapEntry{10 * (abs(startX - targetX) + abs(startY - targetY)), startCell};
    nodes[startCell] = Node{open, 0};
    parent[startCell] = 8;

    int expanded = 0;
    for (;;) {
        if (expanded > maxIterations || heapCount == 0) {
            s_expansions += expanded;
            return 0;
        }
        ++expanded;

        const uint32_t cur = heap[1].cell;
        Node& current = nodes[cur];
        current.mark = closed;
        const int currentG = current.g;

        // The mask is read first: it is the load most likely to miss the cache.
        const int wy = (int)(cur / (uint32_t)kWindowSide);
        const int wx = (int)(cur - (uint32_t)wy * kWindowSide);
        const int cx = originX + wx;
        const int cy = originY + wy;
        unsigned m = moves ? moves[(size_t)cy * width + cx] : movesAt(cx, cy);
        m &= ~kBackBit[parent[cur]];   // the parent is closed: no need to look
        if ((unsigned)(wx - 1) >= (unsigned)(kWindowSide - 2) || (unsigned)(wy - 1) >= (unsigned)(kWindowSide - 2)) {
            if (wx == 0) m &= ~kLeftDirs;
            if (wx == kWindowSide - 1) m &= ~kRightDirs;
            if (wy == 0) m &= ~kTopDirs;
            if (wy == kWindowSide - 1) m &= ~kBottomDirs;
        }

        // Remove the top: the last item sinks from the top, below children of
        // equal F, the right child winning a tie with the left. Which child
        // an item would sink to does not depend on the item (the right one
        // when its F is at most the left one's), and F never decreases down
        // the heap, so the hole goes down that path to the bottom without
        // comparing, and the item then rises back while its parent's F is
        // above its own: the same places as sinking it level by level.
        {
            const HeapEntry last = heap[heapCount];
            const int count = --heapCount;
            int hole = 1;
            while (2 * hole < count) {
                int c = 2 * hole;
                c += heap[c + 1].f <= heap[c].f;
                heap[hole] = heap[c];
                hole = c;
            }
            if (2 * hole == count) {
                heap[hole] = heap[count];
                hole = count;
            }
            while (hole > 1 && heap[hole >> 1].f > last.f) {
                heap[hole] = heap[hole >> 1];
                hole >>= 1;
            }
            heap[hole] = last;
        }

        const int toTargetX = cx - targetX;
        const int toTargetY = cy - targetY;
        const int side = 3 * ((toTargetX > 0) - (toTargetX < 0) + 1) + (toTargetY > 0) - (toTargetY < 0) + 1;
        const int* const fStep = kFStep.step[side];
        const int currentF = currentG + 10 * (abs(toTargetX) + abs(toTargetY));

        while (m) {
            const int d = __builtin_ctz(m);
            m &= m - 1;
            const uint32_t n = cur + (uint32_t)kWindowStep[d];
            Node& nb = nodes[n];
            if (nb.mark == closed) continue;
            const int g = currentG + kStepCost[d];
            if (nb.mark != open) {
                const int f = currentF + fStep[d];
                nb.mark = open;
                nb.g = g;
                parent[n] = (unsigned char)d;
                // A new item rises over parents of equal F.
                int i = ++heapCount;
                while (i > 1) {
                    const int p = i >> 1;
                    if (f <= heap[p].f) {
                        heap[i] = heap[p];
                        i = p;
                    } else {
                        break;
                    }
                }
                heap[i] = HeapEntry{f, n};
            } else if (g < nb.g) {
                nb.g = g;
                parent[n] = (unsigned char)d;
                if (heapCount > 0 && heap[1].cell == n) {
                    heap[1].f = currentF + fStep[d];   // the new G + H
                }
            }
        }

        if (nodes[targetCell].mark == open) {
            break;
        }
    }
    s_expansions += expanded;

    // Target first, then the parents back to the start.
    int x = targetX;
    int y = targetY;
    uint32_t cell = targetCell;
    path[0] = x;
    path[1] = y;
    int points = 1;
    while (cell != startCell) {
        const int previousIndex = 2 * (points - 1);
        if (previousIndex + 5 >= pathSize) {
            return 0;
        }
        const int d = parent[cell];
        x -= kDx[d];
        y -= kDy[d];
        cell -= (uint32_t)kWindowStep[d];
        path[2 * points] = x;
        path[2 * points + 1] = y;
        ++points;
    }
    return points;
}
