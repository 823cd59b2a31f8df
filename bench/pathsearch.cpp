// Searches per second of the map path search on random grids with 30 %
// blocked cells, against a plain textbook A* (binary heap of std::pair,
// full-grid cost arrays) answering the same queries in the same process.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <vector>

#include "AStarSearch.h"
#include "GridRoute.h"

namespace {

struct Query {
    int x1, y1, x2, y2;
};

// Textbook A*: 8 neighbours, no corner cutting, costs 10 / 14, Manhattan H,
// cap on expansions like the game's search.
int textbookAStar(const std::vector<unsigned char>& cells, int w, int h, const Query& q, int maxExpansions,
                  std::vector<int>& g, std::vector<int>& parent)
{
    std::fill(g.begin(), g.end(), -1);
    typedef std::pair<int, int> Item;   // (f, cell)
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
    auto way = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && cells[y * w + x] != 1; };
    const int start = q.y1 * w + q.x1, goal = q.y2 * w + q.x2;
    g[start] = 0;
    open.push({0, start});
    std::vector<char> closed(cells.size(), 0);
    int expansions = 0;
    while (!open.empty() && expansions <= maxExpansions) {
        int cur = open.top().second;
        open.pop();
        if (closed[cur]) continue;
        closed[cur] = 1;
        ++expansions;
        if (cur == goal) {
            int n = 0;
            for (int c = goal; c != start; c = parent[c]) ++n;
            return n + 1;
        }
        int cx = cur % w, cy = cur / w;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                if (!dx && !dy) continue;
                int nx = cx + dx, ny = cy + dy;
                if (!way(nx, ny)) continue;
                if (dx && dy && (!way(nx, cy) || !way(cx, ny))) continue;
                int ng = g[cur] + (dx && dy ? 14 : 10);
                int n = ny * w + nx;
                if (g[n] < 0 || ng < g[n]) {
                    g[n] = ng;
                    parent[n] = cur;
                    open.push({ng + 10 * (abs(nx - q.x2) + abs(ny - q.y2)), n});
                }
            }
    }
    return 0;
}

void runSize(int side)
{
    std::mt19937 rng(7);
    std::vector<unsigned char> cells((size_t)side * side);
    for (auto& c : cells) c = (rng() % 100) < 30 ? 1 : 0;
    GridRoute route;
    route.setGrid(side, side, cells.data());
    set_map_params(side, side, &route, &GridRoute::astarIsWay);

    std::vector<Query> queries;
    while (queries.size() < 2000) {
        int x1 = rng() % side, y1 = rng() % side;
        int x2 = x1 + (int)(rng() % 61) - 30, y2 = y1 + (int)(rng() % 61) - 30;
        if (x2 < 0 || y2 < 0 || x2 >= side || y2 >= side) continue;
        if (cells[y1 * side + x1] || cells[y2 * side + x2] || (x1 == x2 && y1 == y2)) continue;
        queries.push_back({x1, y1, x2, y2});
    }

    int path[400];
    int found = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const Query& q : queries) found += get_path(q.x1, q.y1, q.x2, q.y2, path, 400, 1000) > 0;
    auto t1 = std::chrono::steady_clock::now();

    std::vector<int> g(cells.size()), parent(cells.size());
    int foundTextbook = 0;
    auto t2 = std::chrono::steady_clock::now();
    for (const Query& q : queries) foundTextbook += textbookAStar(cells, side, side, q, 1000, g, parent) > 0;
    auto t3 = std::chrono::steady_clock::now();

    double ours = queries.size() / std::chrono::duration<double>(t1 - t0).count();
    double theirs = queries.size() / std::chrono::duration<double>(t3 - t2).count();
    printf("%4d x %-4d  game search %9.0f/s (%d found)  textbook A* %9.0f/s (%d found)  ratio %.2f\n",
           side, side, ours, found, theirs, foundTextbook, ours / theirs);
    printf("             game search tables %.1f MB (allocated once); textbook %.1f MB per grid\n",
           astarMemoryFootprint() / 1048576.0,
           (double)(cells.size() * (2 * sizeof(int) + 1)) / 1048576.0);
}

} // namespace

int main()
{
    runSize(256);
    runSize(1024);
    return 0;
}
