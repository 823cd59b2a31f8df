// The map path search against a straightforward version of the same search
// (the form it had before its tables and neighbour tests were made compact),
// kept here as the reference. Both must give the same answer, the same
// buffer contents (also on failure) and the same number of expansions for
// every query: routes depend on the exact heap order, so any drift shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "AStarSearch.h"
#include "GridRoute.h"

namespace {

// ---- the reference search -------------------------------------------------

class ReferenceSearch
{
public:
    void setMap(int width, int height, void* context, AStarIsWayFunc isWay)
    {
        m_width = width > 0 ? width : 0;
        m_height = height > 0 ? height : 0;
        m_context = context;
        m_isWay = isWay;
    }

    unsigned long expansions = 0;

    int getPath(int startX, int startY, int targetX, int targetY, int* path, int pathSize,
                int maxIterations)
    {
        if (!m_isWay || !path || pathSize < 2) {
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

        if (m_cells.empty()) {
            m_cells.assign(kWindowCells, CellEntry{0, 0, 0, 0});
            m_heap.assign(kMaxItems + 1, 0);
            m_items.assign(kMaxItems + 1, Item{0, 0, 0, 0});
        }
        if (m_closedMarker > kMarkerLimit) {
            for (CellEntry& c : m_cells) {
                c.marker = 0;
            }
            m_closedMarker = 10;
        }
        m_closedMarker += 2;
        const int closed = m_closedMarker;
        const int open = closed - 1;

        const int originX = startX - kAStarWindowRadius;
        const int originY = startY - kAStarWindowRadius;
        auto cellAt = [&](int x, int y) -> CellEntry& {
            return m_cells[(y - originY) * kWindowSide + (x - originX)];
        };
        auto insideWindow = [&](int x, int y) {
            return x >= originX && y >= originY && x < originX + kWindowSide && y < originY + kWindowSide;
        };
        auto heuristic = [&](int x, int y) { return 10 * (abs(x - targetX) + abs(y - targetY)); };

        int* heap = m_heap.data();
        Item* items = m_items.data();
        int heapCount = 1;
        int itemCount = 1;
        items[1] = Item{startX, startY, heuristic(startX, startY), heuristic(startX, startY)};
        heap[1] = 1;
        CellEntry& startCell = cellAt(startX, startY);
        startCell.g = 0;
        startCell.marker = open;
        startCell.parentX = startX;
        startCell.parentY = startY;

        for (int expanded = 0;;) {
            if (expanded > maxIterations || heapCount == 0) {
                return 0;
            }
            ++expanded;
            ++expansions;

            const int top = heap[1];
            const int cx = items[top].x;
            const int cy = items[top].y;
            CellEntry& current = cellAt(cx, cy);
            current.marker = closed;

            heap[1] = heap[heapCount];
            --heapCount;
            for (int u = 1;;) {
                int v = u;
                if (2 * u + 1 <= heapCount) {
                    if (items[heap[2 * u]].f <= items[heap[u]].f) v = 2 * u;
                    if (items[heap[2 * u + 1]].f <= items[heap[v]].f) v = 2 * u + 1;
                } else if (2 * u <= heapCount) {
                    if (items[heap[2 * u]].f <= items[heap[u]].f) v = 2 * u;
                }
                if (v == u) break;
                int tmp = heap[u];
                heap[u] = heap[v];
                heap[v] = tmp;
                u = v;
            }

            for (int ny = cy - 1; ny <= cy + 1; ++ny) {
                for (int nx = cx - 1; nx <= cx + 1; ++nx) {
                    if (!insideGrid(nx, ny) || !insideWindow(nx, ny)) continue;
                    CellEntry& n = cellAt(nx, ny);
                    if (n.marker == closed) continue;
                    if (!passable(nx, ny)) continue;
                    const bool diagonal = nx != cx && ny != cy;
                    if (diagonal && (!passable(nx, cy) || !passable(cx, ny))) continue;
                    const int g = current.g + (diagonal ? 14 : 10);

                    if (n.marker != open) {
                        if (itemCount >= kMaxItems) {
                            return 0;
                        }
                        ++itemCount;
                        const int h = heuristic(nx, ny);
                        items[itemCount] = Item{nx, ny, g + h, h};
                        n.g = g;
                        n.parentX = cx;
                        n.parentY = cy;
                        n.marker = open;
                        ++heapCount;
                        heap[heapCount] = itemCount;
                        for (int m = heapCount; m > 1;) {
                            int parent = m / 2;
                            if (items[heap[m]].f <= items[heap[parent]].f) {
                                int tmp = heap[parent];
                                heap[parent] = heap[m];
                                heap[m] = tmp;
                                m = parent;
                            } else {
                                break;
                            }
                        }
                    } else if (g < n.g) {
                        n.parentX = cx;
                        n.parentY = cy;
                        n.g = g;
                        if (heapCount > 0 && items[heap[1]].x == nx && items[heap[1]].y == ny) {
                            items[heap[1]].f = g + items[heap[1]].h;
                        }
                    }
                }
            }

            if (cellAt(targetX, targetY).marker == open) {
                break;
            }
        }

        int x = targetX;
        int y = targetY;
        path[0] = x;
        path[1] = y;
        int points = 1;
        while (x != startX || y != startY) {
            const int previousIndex = 2 * (points - 1);
            if (previousIndex + 5 >= pathSize) {
                return 0;
            }
            const CellEntry& c = cellAt(x, y);
            x = c.parentX;
            y = c.parentY;
            path[2 * points] = x;
            path[2 * points + 1] = y;
            ++points;
        }
        return points;
    }

private:
    static const int kWindowSide = 2 * kAStarWindowRadius + 1;
    static const int kWindowCells = kWindowSide * kWindowSide;
    static const int kMaxItems = kWindowCells + 1;
    static const int kMarkerLimit = 100000000;

    struct CellEntry {
        int marker;
        int g;
        int parentX;
        int parentY;
    };
    struct Item {
        int x, y;
        int f, h;
    };

    bool insideGrid(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }
    bool passable(int x, int y) const { return m_isWay(m_context, x, y) != 0; }

    std::vector<CellEntry> m_cells;
    std::vector<int> m_heap;
    std::vector<Item> m_items;
    int m_closedMarker = 10;
    int m_width = 0;
    int m_height = 0;
    void* m_context = nullptr;
    AStarIsWayFunc m_isWay = nullptr;
};

ReferenceSearch& reference()
{
    static ReferenceSearch* s = new ReferenceSearch();   // tables live for the whole run
    return *s;
}

// ---- fixtures ---------------------------------------------------------------

// A grid both searches read; cell values as in a map's block grid.
struct Grid {
    int w, h;
    std::vector<unsigned char> cells;
    GridRoute route;

    Grid(int width, int height) : w(width), h(height), cells((size_t)width * height, 0) {}
    // Hands the grid to both searches; call after filling it.
    void attach()
    {
        route.setGrid(w, h, cells.data());
        set_map_params(w, h, &route, &GridRoute::astarIsWay);
        reference().setMap(w, h, &route, &GridRoute::astarIsWay);
    }
    // A change between searches, as a dynamic block makes it.
    void change(int x, int y, unsigned char v)
    {
        cells[(size_t)y * w + x] = v;
        astarCellChanged(x, y);
    }
    void fill(std::mt19937& rng, int blockedPercent)
    {
        for (auto& c : cells) c = randomCell(rng, blockedPercent);
    }
    static unsigned char randomCell(std::mt19937& rng, int blockedPercent)
    {
        if ((int)(rng() % 100) < blockedPercent) return 1;
        // Values other than 1 do not block the search; a few 2s and 255s.
        const unsigned r = rng() % 50;
        return r == 0 ? 2 : r == 1 ? 255 : 0;
    }
};

struct Outcome {
    int points;
    unsigned long expansions;
    std::vector<int> buffer;
};

Outcome runNew(int x1, int y1, int x2, int y2, int pathSize, int maxIterations)
{
    Outcome o;
    o.buffer.assign((size_t)pathSize + 8, -12345);
    const unsigned long e0 = astarExpansionCount();
    o.points = get_path(x1, y1, x2, y2, o.buffer.data(), pathSize, maxIterations);
    o.expansions = astarExpansionCount() - e0;
    return o;
}

Outcome runReference(int x1, int y1, int x2, int y2, int pathSize, int maxIterations)
{
    Outcome o;
    o.buffer.assign((size_t)pathSize + 8, -12345);
    const unsigned long e0 = reference().expansions;
    o.points = reference().getPath(x1, y1, x2, y2, o.buffer.data(), pathSize, maxIterations);
    o.expansions = reference().expansions - e0;
    return o;
}

// Runs one query through both searches; counts the routes found.
struct Checker {
    int queries = 0;
    int found = 0;
    int capped = 0;   // failures that used every allowed expansion

    void check(int x1, int y1, int x2, int y2, int pathSize = 400, int maxIterations = 1000)
    {
        const Outcome want = runReference(x1, y1, x2, y2, pathSize, maxIterations);
        const Outcome got = runNew(x1, y1, x2, y2, pathSize, maxIterations);
        ++queries;
        found += want.points > 0;
        capped += want.points == 0 && want.expansions == (unsigned long)maxIterations + 1;
        const std::string what = "query (" + std::to_string(x1) + "," + std::to_string(y1) + ") -> (" +
                                 std::to_string(x2) + "," + std::to_string(y2) + ") size " +
                                 std::to_string(pathSize) + " iterations " + std::to_string(maxIterations);
        ASSERT_EQ(want.points, got.points) << what;
        ASSERT_EQ(want.expansions, got.expansions) << what;
        ASSERT_EQ(want.buffer, got.buffer) << what;
    }
};

int pick(std::mt19937& rng, std::initializer_list<int> values)
{
    return values.begin()[rng() % values.size()];
}

// ---- cases ------------------------------------------------------------------

TEST(PathSearchParity, RandomGridsAndQueries)
{
    std::mt19937 rng(20240611);
    Checker c;
    const int sizes[][2] = {{1, 1}, {2, 1}, {1, 9}, {3, 3}, {7, 5}, {16, 16}, {24, 24}, {41, 13}, {64, 64}, {90, 70}};
    for (int round = 0; round < 120; ++round) {
        const int* size = sizes[round % 10];
        Grid g(size[0], size[1]);
        g.fill(rng, pick(rng, {0, 5, 15, 30, 30, 40, 55}));
        g.attach();
        for (int q = 0; q < 40; ++q) {
            // Mostly inside the grid; some points just outside it.
            int x1 = (int)(rng() % (g.w + 2)) - 1, y1 = (int)(rng() % (g.h + 2)) - 1;
            int x2 = (int)(rng() % (g.w + 2)) - 1, y2 = (int)(rng() % (g.h + 2)) - 1;
            if (q % 8 == 0) {
                x2 = x1;
                y2 = y1;
            }
            const int size = q % 5 == 0 ? pick(rng, {2, 3, 4, 5, 6, 7, 8, 9, 13, 40}) : 400;
            const int iterations = q % 3 == 0 ? (int)(rng() % 60) : 1000;
            ASSERT_NO_FATAL_FAILURE(c.check(x1, y1, x2, y2, size, iterations)) << "round " << round;
        }
    }
    EXPECT_GT(c.found, 600);
    EXPECT_GT(c.capped, 100);
}

TEST(PathSearchParity, OpenGridsFullOfTies)
{
    // Without blocks many open cells share one F; the order among them is the
    // heap's own and decides the route.
    std::mt19937 rng(77);
    Checker c;
    for (int round = 0; round < 6; ++round) {
        Grid g(50 + round * 7, 40);
        if (round % 2) {
            // Sparse posts on a regular lattice: still tie-rich.
            for (int y = 2; y < g.h; y += 4)
                for (int x = 1; x < g.w; x += 3) g.cells[(size_t)y * g.w + x] = 1;
        }
        g.attach();
        for (int q = 0; q < 120; ++q) {
            ASSERT_NO_FATAL_FAILURE(c.check((int)(rng() % g.w), (int)(rng() % g.h), (int)(rng() % g.w),
                                            (int)(rng() % g.h)));
        }
    }
    EXPECT_GT(c.found, 600);
}

TEST(PathSearchParity, BlockedGoalsAndBlockedStarts)
{
    std::mt19937 rng(5);
    Checker c;
    Grid g(40, 40);
    g.fill(rng, 35);
    g.attach();
    int blockedGoals = 0, blockedStarts = 0;
    for (int q = 0; q < 600; ++q) {
        const int x1 = rng() % g.w, y1 = rng() % g.h, x2 = rng() % g.w, y2 = rng() % g.h;
        blockedGoals += g.cells[(size_t)y2 * g.w + x2] == 1;
        blockedStarts += g.cells[(size_t)y1 * g.w + x1] == 1;
        ASSERT_NO_FATAL_FAILURE(c.check(x1, y1, x2, y2));
    }
    EXPECT_GT(blockedGoals, 100);
    EXPECT_GT(blockedStarts, 100);
    EXPECT_GT(c.found, 100);
}

TEST(PathSearchParity, WindowEdges)
{
    Checker c;
    // Strips longer than the window: the search runs along them to the window's
    // edge; goals at 320 and 321 cells.
    for (int vertical = 0; vertical < 2; ++vertical) {
        const int len = 1000, across = 3;
        Grid g(vertical ? across : len, vertical ? len : across);
        auto at = [&](int along, int a) -> unsigned char& {
            return vertical ? g.cells[(size_t)along * g.w + a] : g.cells[(size_t)a * g.w + along];
        };
        // Posts that make the search weave, and a wall around the far goals.
        for (int i = 5; i < len; i += 7) at(i, i % 3) = 1;
        g.attach();
        auto check = [&](int s, int a1, int t, int a2, int iterations) {
            if (vertical) c.check(a1, s, a2, t, 400, iterations);
            else c.check(s, a1, t, a2, 400, iterations);
        };
        for (int start : {0, 1, 319, 320, 321, 500, 679, 680, 998, 999}) {
            for (int d : {-321, -320, -319, -150, 150, 319, 320, 321}) {
                const int t = start + d;
                if (t < 0 || t >= len) continue;
                for (int a : {0, 1, 2}) {
                    ASSERT_NO_FATAL_FAILURE(check(start, 1, t, a, 5000));
                    ASSERT_NO_FATAL_FAILURE(check(start, a, t, 2 - a, 100000));
                }
            }
        }
    }
    // A goal that cannot be reached: the search fills the whole window, here
    // clipped by the grid at one corner and free on the other sides.
    Grid g(700, 700);
    std::mt19937 rng(9);
    g.fill(rng, 20);
    for (int x = 600; x <= 604; ++x)
        for (int y = 100; y <= 104; ++y) g.cells[(size_t)y * g.w + x] = (x == 602 && y == 102) ? 0 : 1;
    g.attach();
    ASSERT_NO_FATAL_FAILURE(c.check(350, 350, 602, 102, 400, 1000000));
    ASSERT_NO_FATAL_FAILURE(c.check(5, 699, 302, 390, 400, 1000000));
    ASSERT_NO_FATAL_FAILURE(c.check(650, 40, 602, 102, 400, 1000000));
    EXPECT_GT(c.found, 50);
}

TEST(PathSearchParity, DynamicBlocksBetweenSearches)
{
    std::mt19937 rng(31337);
    Checker c;
    Grid g(48, 32);
    g.fill(rng, 25);
    g.attach();
    for (int step = 0; step < 60; ++step) {
        // Switch a block of cells, often on the grid's border rows and columns.
        const int n = 1 + rng() % 12;
        for (int i = 0; i < n; ++i) {
            int x = rng() % g.w, y = rng() % g.h;
            if (i % 3 == 0) x = pick(rng, {0, g.w - 1});
            if (i % 4 == 0) y = pick(rng, {0, g.h - 1});
            g.change(x, y, Grid::randomCell(rng, 50));
        }
        for (int q = 0; q < 25; ++q) {
            ASSERT_NO_FATAL_FAILURE(c.check(rng() % g.w, rng() % g.h, rng() % g.w, rng() % g.h)) << "step " << step;
        }
    }
    EXPECT_GT(c.found, 120);
}

TEST(PathSearchParity, ExpansionLimitAndPointCap)
{
    Checker c;
    // A serpentine: rows of wall with one gap at alternating ends, so routes
    // run well past 199 points and searches past 1001 expansions.
    Grid g(60, 61);
    for (int y = 1; y < g.h; y += 2) {
        for (int x = 0; x < g.w; ++x) g.cells[(size_t)y * g.w + x] = 1;
        g.cells[(size_t)y * g.w + ((y / 2) % 2 ? 0 : g.w - 1)] = 0;
    }
    g.attach();
    for (int rows = 0; rows < 20; rows += 1) {
        for (int size : {400, 398, 397, 396, 395, 200, 41}) {
            for (int iterations : {0, 1, 50, 999, 1000, 1001, 5000}) {
                ASSERT_NO_FATAL_FAILURE(c.check(3, 0, 57 - rows, 2 * rows, size, iterations));
            }
        }
    }
    // On an open line the route length is exactly controlled: 199 points fit
    // a 400-int buffer, 200 do not.
    Grid line(260, 1);
    line.attach();
    for (int target : {197, 198, 199, 200}) {
        for (int size : {396, 397, 398, 399, 400, 401}) {
            ASSERT_NO_FATAL_FAILURE(c.check(0, 0, target, 0, size, 1000));
        }
    }
    EXPECT_GT(c.found, 50);
    EXPECT_GT(c.capped, 50);
}

TEST(PathSearchParity, LargeGridsKeepTheMemoryBound)
{
    // The search's tables and move masks take no more than its plain tables
    // did (16-byte cell entries, 4-byte heap slots and 16-byte items per
    // window cell); a grid whose masks would not fit is searched through the
    // callback, with the same results.
    const unsigned long bound = 641ul * 641 * 16 + (641ul * 641 + 2) * 20;
    Checker c;
    for (int side : {2794, 2795}) {
        Grid g(side, side);
        for (size_t i = 0; i < g.cells.size(); ++i) {
            uint64_t z = (uint64_t)i * 0x9E3779B97F4A7C15ull;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z ^= z >> 31;
            g.cells[i] = z % 100 < 30 ? 1 : 0;
        }
        g.attach();
        std::mt19937 rng(side);
        for (int q = 0; q < 150; ++q) {
            const int x1 = rng() % side, y1 = rng() % side;
            const int x2 = x1 + (int)(rng() % 81) - 40, y2 = y1 + (int)(rng() % 81) - 40;
            ASSERT_NO_FATAL_FAILURE(c.check(x1, y1, x2, y2)) << "side " << side;
            if (q % 10 == 0) {
                g.change(x2 >= 0 && x2 < side ? x2 : 0, y1, (unsigned char)(q % 20 ? 1 : 0));
            }
        }
        EXPECT_LE(astarMemoryFootprint(), bound) << "side " << side;
    }
    EXPECT_GT(c.found, 120);
}

TEST(PathSearchParity, NoGridAndOtherCallbacks)
{
    Checker c;
    set_map_params(0, 0, nullptr, nullptr);
    reference().setMap(0, 0, nullptr, nullptr);
    ASSERT_NO_FATAL_FAILURE(c.check(0, 0, 1, 0));

    // A callback of the caller's own, not backed by GridRoute: blocked where
    // ((31x + 17y) xor xy) is a multiple of 4; any non-zero answer is passable.
    AStarIsWayFunc posts = [](void*, int x, int y) { return ((x * 31 + y * 17) ^ (x * y)) % 4 != 0 ? 3 : 0; };
    set_map_params(120, 90, nullptr, posts);
    reference().setMap(120, 90, nullptr, posts);
    std::mt19937 rng(3);
    for (int q = 0; q < 300; ++q) {
        ASSERT_NO_FATAL_FAILURE(c.check(rng() % 120, rng() % 90, rng() % 120, rng() % 90));
    }
    EXPECT_GT(c.found, 100);
}

} // namespace
