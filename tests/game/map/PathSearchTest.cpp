#include <gtest/gtest.h>

#include <cstdlib>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "AStarSearch.h"
#include "GridRoute.h"

namespace {

// A grid drawn as text rows: '.' free (0), '#' blocked (1), '2' value 2.
struct Grid {
    int w = 0, h = 0;
    std::vector<unsigned char> cells;
    GridRoute route;

    explicit Grid(const std::vector<std::string>& rows)
    {
        h = (int)rows.size();
        w = (int)rows[0].size();
        for (const std::string& r : rows) {
            for (char c : r) cells.push_back(c == '#' ? 1 : c == '2' ? 2 : 0);
        }
        attach();
    }
    Grid(int width, int height) : w(width), h(height), cells(width * height, 0) { attach(); }
    void attach()
    {
        route.setGrid(w, h, cells.data());
        set_map_params(w, h, &route, &GridRoute::astarIsWay);
    }
    // A change after attach() is reported to the search, as dynamic blocks do.
    void set(int x, int y, unsigned char v)
    {
        cells[y * w + x] = v;
        astarCellChanged(x, y);
    }
    unsigned char at(int x, int y) const { return cells[y * w + x]; }
};

std::vector<int> route(Grid& g, int x1, int y1, int x2, int y2, bool direct = false)
{
    std::vector<int> out;
    if (!g.route.findPath(x1, y1, x2, y2, direct, out)) return {-1};
    return out;
}

TEST(PathSearch, FreeLineNeedsNoSearch)
{
    Grid g({"........",
            "........"});
    EXPECT_EQ((std::vector<int>{1, 0, 6, 0}), route(g, 1, 0, 6, 0));
    // direct ignores blocks on the line
    g.set(3, 0, 1);
    EXPECT_EQ((std::vector<int>{1, 0, 6, 0}), route(g, 1, 0, 6, 0, true));
}

TEST(PathSearch, RefusedQueries)
{
    Grid g({"....#...",
            "....#...",
            "....#..."});
    EXPECT_EQ(std::vector<int>{-1}, route(g, -1, 0, 3, 0));      // outside
    EXPECT_EQ(std::vector<int>{-1}, route(g, 0, 0, 8, 0));       // outside
    EXPECT_EQ(std::vector<int>{-1}, route(g, 2, 1, 2, 1));       // same cell
    EXPECT_EQ(std::vector<int>{-1}, route(g, 0, 1, 7, 1));       // wall: unreachable
    Grid walled({"###", "#.#", "###"});
    EXPECT_EQ(std::vector<int>{-1}, route(walled, 0, 0, 1, 1));  // blocked start, no free cell on the line
}

TEST(PathSearch, BlockedStartMovesAlongTheLine)
{
    Grid g({"##......",
            "........"});
    // (0,0) and (1,0) blocked: the start moves to (2,0), two steps along.
    EXPECT_EQ((std::vector<int>{2, 0, 7, 0}), route(g, 0, 0, 7, 0));
    // A blocked goal moves back towards the start.
    Grid g2({"......##"});
    EXPECT_EQ((std::vector<int>{0, 0, 5, 0}), route(g2, 0, 0, 7, 0));
}

TEST(PathSearch, CorridorWithOneTurnGivesThreePoints)
{
    std::vector<std::string> rows(12, std::string(12, '#'));
    for (int x = 0; x <= 10; ++x) rows[0][x] = '.';   // ten cells east
    for (int y = 0; y <= 8; ++y) rows[y][10] = '.';   // then south
    Grid g(rows);
    EXPECT_EQ((std::vector<int>{0, 0, 10, 0, 10, 8}), route(g, 0, 0, 10, 8));
}

TEST(PathSearch, NeverCutsACornerBetweenBlocks)
{
    Grid g({".#.",
            "#..",
            "..."});
    int path[400];
    // From (0,0) the only step is the diagonal between two blocked cells.
    EXPECT_EQ(0, get_path(0, 0, 2, 2, path, 400, 1000));
    Grid open({"...", "#..", "..."});
    // (0,1) is blocked, so the first step goes east before the diagonal.
    EXPECT_EQ(4, get_path(0, 0, 2, 2, path, 400, 1000));
    EXPECT_EQ(1, path[4]);
    EXPECT_EQ(0, path[5]);
    // The straight-line shortcut only looks at the cells on the line.
    EXPECT_EQ((std::vector<int>{0, 0, 2, 2}), route(g, 0, 0, 2, 2));
}

TEST(PathSearch, ValueTwoBlocksTheProbeButNotTheSearch)
{
    Grid g({"..2..",
            "#####"});
    int x = -1, y = -1;
    EXPECT_TRUE(g.route.firstBlock(0, 0, 4, 0, x, y));
    EXPECT_EQ(2, x);
    EXPECT_EQ(0, y);
    // The line is "blocked", so the search runs and walks through the 2.
    EXPECT_EQ((std::vector<int>{0, 0, 4, 0}), route(g, 0, 0, 4, 0));
}

TEST(PathSearch, TargetBeyondTheWindowFails)
{
    Grid g(400, 3);
    for (int y = 0; y < 2; ++y) g.set(100, y, 1);
    EXPECT_EQ(std::vector<int>{-1}, route(g, 0, 0, 321, 0));
    std::vector<int> r = route(g, 0, 0, 150, 0);
    ASSERT_NE(std::vector<int>{-1}, r);
    EXPECT_EQ(150, r[r.size() - 2]);
    int path[400];
    EXPECT_EQ(0, get_path(0, 0, 321, 2, path, 400, 100000));
}

TEST(PathSearch, LongestAcceptedPathHas199Points)
{
    Grid g(260, 1);
    int path[400];
    EXPECT_EQ(199, get_path(0, 0, 198, 0, path, 400, 1000));
    EXPECT_EQ(198, path[0]); // target first
    EXPECT_EQ(0, path[2 * 198]);
    EXPECT_EQ(0, get_path(0, 0, 199, 0, path, 400, 1000));
    // A tiny buffer refuses without writing past its end.
    int small[2] = {-7, -7};
    EXPECT_EQ(0, get_path(0, 0, 1, 0, small, 1, 1000));
    EXPECT_EQ(-7, small[0]);
}

TEST(PathSearch, IterationCapBoundsTheSearch)
{
    Grid g(60, 60);
    int path[400];
    // 2 expansions reach a target 1 step away but not 30.
    EXPECT_EQ(2, get_path(0, 0, 1, 0, path, 400, 1));
    EXPECT_EQ(0, get_path(0, 0, 30, 30, path, 400, 1));
    EXPECT_GT(get_path(0, 0, 30, 30, path, 400, 1000), 0);
}

TEST(PathSearch, NoGridMeansNoSearch)
{
    set_map_params(0, 0, nullptr, nullptr);
    int path[400];
    EXPECT_EQ(0, get_path(0, 0, 1, 0, path, 400, 1000));
    GridRoute empty;
    std::vector<int> out;
    EXPECT_FALSE(empty.findPath(0, 0, 1, 0, false, out));
    EXPECT_FALSE(empty.isBlock(0, 0));
    int x, y;
    EXPECT_FALSE(empty.firstBlock(0, 0, 1, 0, x, y));
}

TEST(PathSearch, TurningPointsMergeStraightRuns)
{
    std::vector<int> out;
    GridRoute::turningPoints({0, 0, 1, 0, 2, 0, 3, 1, 4, 2, 4, 3}, out);
    EXPECT_EQ((std::vector<int>{0, 0, 2, 0, 4, 2, 4, 3}), out);
    GridRoute::turningPoints({5, 5, 6, 6}, out);
    EXPECT_EQ((std::vector<int>{5, 5, 6, 6}), out);
}

// Breadth-first shortest path length in cells (8 directions, no corner
// cutting, value 1 blocks), or -1 when unreachable.
int bfsCells(const Grid& g, int x1, int y1, int x2, int y2)
{
    std::vector<int> dist(g.w * g.h, -1);
    std::queue<std::pair<int, int>> q;
    dist[y1 * g.w + x1] = 1;
    q.push({x1, y1});
    auto way = [&](int x, int y) { return x >= 0 && y >= 0 && x < g.w && y < g.h && g.at(x, y) != 1; };
    while (!q.empty()) {
        auto [x, y] = q.front();
        q.pop();
        if (x == x2 && y == y2) return dist[y * g.w + x];
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                int nx = x + dx, ny = y + dy;
                if ((dx || dy) && way(nx, ny) && dist[ny * g.w + nx] < 0 &&
                    (!(dx && dy) || (way(nx, y) && way(x, ny)))) {
                    dist[ny * g.w + nx] = dist[y * g.w + x] + 1;
                    q.push({nx, ny});
                }
            }
    }
    return -1;
}

// Every segment between turning points is a straight 8-direction run over
// walkable cells without corner cutting.
void expectValidRoute(const Grid& g, const std::vector<int>& r)
{
    ASSERT_GE(r.size(), 4u);
    if (r.size() == 4) {
        // The straight-line answer: nothing blocked on the line.
        int x, y;
        EXPECT_FALSE(g.route.firstBlock(r[0], r[1], r[2], r[3], x, y));
        return;
    }
    for (size_t i = 2; i + 1 < r.size(); i += 2) {
        int x = r[i - 2], y = r[i - 1];
        const int tx = r[i], ty = r[i + 1];
        const int dx = (tx > x) - (tx < x), dy = (ty > y) - (ty < y);
        ASSERT_TRUE(std::abs(tx - x) == std::abs(ty - y) || tx == x || ty == y) << "not a straight run";
        while (x != tx || y != ty) {
            if (dx && dy) {
                ASSERT_NE(1, g.at(x + dx, y)) << "corner cut";
                ASSERT_NE(1, g.at(x, y + dy)) << "corner cut";
            }
            x += dx;
            y += dy;
            ASSERT_NE(1, g.at(x, y)) << "blocked cell at " << x << "," << y;
        }
    }
}

TEST(PathSearch, RandomGridsGiveValidRoutesWheneverOneExists)
{
    std::mt19937 rng(12345);
    int routes = 0, unreachable = 0;
    for (int round = 0; round < 300; ++round) {
        Grid g(24, 24);
        for (auto& c : g.cells) c = (rng() % 100) < 30 ? 1 : 0;
        g.attach();
        int x1 = rng() % 24, y1 = rng() % 24, x2 = rng() % 24, y2 = rng() % 24;
        g.set(x1, y1, 0);
        g.set(x2, y2, 0);
        if (x1 == x2 && y1 == y2) continue;
        std::vector<int> out;
        bool ok = g.route.findPath(x1, y1, x2, y2, false, out);
        int shortest = bfsCells(g, x1, y1, x2, y2);
        SCOPED_TRACE("round " + std::to_string(round));
        if (shortest < 0) {
            EXPECT_FALSE(ok);
            ++unreachable;
            continue;
        }
        // 576 cells cannot exhaust 1001 expansions; short routes fit the buffer.
        if (shortest <= 150) {
            ASSERT_TRUE(ok);
        }
        if (ok) {
            ++routes;
            EXPECT_EQ(x1, out[0]);
            EXPECT_EQ(y1, out[1]);
            EXPECT_EQ(x2, out[out.size() - 2]);
            EXPECT_EQ(y2, out[out.size() - 1]);
            expectValidRoute(g, out);
        }
    }
    EXPECT_GT(routes, 100);
    EXPECT_GT(unreachable, 0);
}

TEST(PathSearch, ManySearchesKeepWorking)
{
    // Markers grow by two per search; old entries never match a new search.
    Grid g({".....",
            ".###.",
            "....."});
    for (int i = 0; i < 1000; ++i) {
        std::vector<int> r = route(g, 0, 1, 4, 1);
        ASSERT_NE(std::vector<int>{-1}, r);
    }
    EXPECT_GT(astarMemoryFootprint(), 641u * 641u);
}

} // namespace
