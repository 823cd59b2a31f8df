// Searches per second of the map path search (get_path) on random grids with
// 30 % blocked cells, against a textbook A* answering the same queries in the
// same process.
//
// The textbook A* is what a careful engineer writes by hand: a binary heap of
// (F, cell) pairs with lazy deletion (std::push_heap / std::pop_heap on a
// vector kept between searches), grid-sized G / parent / stamp arrays
// allocated once per grid, and per-search stamps, so nothing is cleared or
// allocated per search. It follows the same rules: eight neighbours, no
// corner cutting, costs 10 / 14, H = 10 x Manhattan distance, at most 1001
// expansions, the route written target first into the caller's buffer with the
// same 199-point limit. It stops when the target is taken from the heap.
//
// Within each round the contenders alternate on slices of the queries; the
// medians of the rounds' throughputs and of their ratios are printed, with the
// expansions per query of each and a checksum of the game search's routes
// (equal before and after a change of the search means the same routes).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "AStarSearch.h"
#include "GridRoute.h"

namespace {

const int kQueries = 2000;
const int kRounds = 15;
const size_t kSlice = 50;
const int kPathInts = 400;
const int kMaxIterations = 1000;

struct Query {
    int x1, y1, x2, y2;
};

class TextbookAStar
{
public:
    TextbookAStar(const std::vector<unsigned char>& cells, int w, int h)
        : m_cells(cells), m_w(w), m_h(h), m_g(cells.size()), m_parent(cells.size()),
          m_seen(cells.size(), 0), m_closed(cells.size(), 0)
    {
        m_open.reserve(4096);
    }

    // Number of points written (target first), or 0.
    int search(const Query& q, int maxIterations, int* path, int pathSize)
    {
        if (++m_stamp == 0) {
            std::fill(m_seen.begin(), m_seen.end(), 0);
            std::fill(m_closed.begin(), m_closed.end(), 0);
            m_stamp = 1;
        }
        const unsigned stamp = m_stamp;
        auto way = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < m_w && y < m_h && m_cells[(size_t)y * m_w + x] != 1;
        };
        if (!way(q.x2, q.y2)) return 0;
        const int start = q.y1 * m_w + q.x1, goal = q.y2 * m_w + q.x2;
        typedef std::pair<int, int> Item;   // (F, cell)
        std::greater<Item> later;
        m_open.clear();
        m_g[start] = 0;
        m_parent[start] = start;
        m_seen[start] = stamp;
        m_open.push_back({10 * (std::abs(q.x1 - q.x2) + std::abs(q.y1 - q.y2)), start});
        int expanded = 0;
        while (!m_open.empty()) {
            std::pop_heap(m_open.begin(), m_open.end(), later);
            const int cur = m_open.back().second;
            m_open.pop_back();
            if (m_closed[cur] == stamp) continue;   // a stale duplicate
            if (expanded > maxIterations) break;
            ++expanded;
            m_closed[cur] = stamp;
            if (cur == goal) {
                m_expansions += expanded;
                return writePath(start, goal, path, pathSize);
            }
            const int cx = cur % m_w, cy = cur / m_w;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy) continue;
                    const int nx = cx + dx, ny = cy + dy;
                    if (!way(nx, ny)) continue;
                    if (dx && dy && (!way(nx, cy) || !way(cx, ny))) continue;
                    const int n = ny * m_w + nx;
                    if (m_closed[n] == stamp) continue;
                    const int g = m_g[cur] + (dx && dy ? 14 : 10);
                    if (m_seen[n] != stamp || g < m_g[n]) {
                        m_seen[n] = stamp;
                        m_g[n] = g;
                        m_parent[n] = cur;
                        m_open.push_back({g + 10 * (std::abs(nx - q.x2) + std::abs(ny - q.y2)), n});
                        std::push_heap(m_open.begin(), m_open.end(), later);
                    }
                }
            }
        }
        m_expansions += expanded;
        return 0;
    }

    unsigned long expansions() const { return m_expansions; }
    size_t bytes() const
    {
        return m_g.capacity() * sizeof(int) + m_parent.capacity() * sizeof(int) +
               m_seen.capacity() * sizeof(unsigned) + m_closed.capacity() * sizeof(unsigned) +
               m_open.capacity() * sizeof(std::pair<int, int>);
    }

private:
    int writePath(int start, int goal, int* path, int pathSize)
    {
        int points = 0;
        for (int c = goal;; c = m_parent[c]) {
            if (points > 0 && 2 * points + 3 >= pathSize) return 0;   // the game's 199-point limit
            path[2 * points] = c % m_w;
            path[2 * points + 1] = c / m_w;
            ++points;
            if (c == start) return points;
        }
    }

    const std::vector<unsigned char>& m_cells;
    int m_w, m_h;
    std::vector<int> m_g, m_parent;
    std::vector<unsigned> m_seen, m_closed;
    std::vector<std::pair<int, int>> m_open;
    unsigned m_stamp = 0;
    unsigned long m_expansions = 0;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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
    while (queries.size() < (size_t)kQueries) {
        int x1 = rng() % side, y1 = rng() % side;
        int x2 = x1 + (int)(rng() % 61) - 30, y2 = y1 + (int)(rng() % 61) - 30;
        if (x2 < 0 || y2 < 0 || x2 >= side || y2 >= side) continue;
        if (cells[y1 * side + x1] || cells[y2 * side + x2] || (x1 == x2 && y1 == y2)) continue;
        queries.push_back({x1, y1, x2, y2});
    }

    TextbookAStar textbook(cells, side, side);
    int path[kPathInts];

    // First pass, untimed: what each finds, its expansions, the route checksum.
    int found = 0, foundTextbook = 0;
    uint64_t checksum = 0;
    const unsigned long e0 = astarExpansionCount();
    for (const Query& q : queries) {
        const int points = get_path(q.x1, q.y1, q.x2, q.y2, path, kPathInts, kMaxIterations);
        found += points > 0;
        checksum = checksum * 1000003u + (uint64_t)points;
        for (int i = 0; i < 2 * points; ++i) checksum = checksum * 31u + (uint64_t)path[i];
    }
    const unsigned long expansions = astarExpansionCount() - e0;
    for (const Query& q : queries) foundTextbook += textbook.search(q, kMaxIterations, path, kPathInts) > 0;
    const unsigned long textbookExpansions = textbook.expansions();

    // Timed rounds. The machine is shared, so the contenders alternate on
    // slices of 50 queries (first one, then the other, the order swapping per
    // slice) and each round's ratio compares times taken side by side.
    typedef std::chrono::steady_clock Clock;
    std::vector<double> game, book, ratio;
    int sink = 0;
    for (int r = 0; r < kRounds; ++r) {
        double g = 0, b = 0;
        for (size_t first = 0; first < queries.size(); first += kSlice) {
            const size_t last = std::min(queries.size(), first + kSlice);
            auto timeGame = [&] {
                auto t0 = Clock::now();
                for (size_t i = first; i < last; ++i) {
                    const Query& q = queries[i];
                    sink += get_path(q.x1, q.y1, q.x2, q.y2, path, kPathInts, kMaxIterations);
                }
                g += std::chrono::duration<double>(Clock::now() - t0).count();
            };
            auto timeBook = [&] {
                auto t0 = Clock::now();
                for (size_t i = first; i < last; ++i) sink += textbook.search(queries[i], kMaxIterations, path, kPathInts);
                b += std::chrono::duration<double>(Clock::now() - t0).count();
            };
            if ((first / kSlice + r) % 2) {
                timeGame();
                timeBook();
            } else {
                timeBook();
                timeGame();
            }
        }
        game.push_back(g);
        book.push_back(b);
        ratio.push_back(b / g);
    }
    printf("%4d x %-4d  game search %8.0f/s  textbook A* %8.0f/s  ratio %.2f   (medians of %d rounds)\n",
           side, side, kQueries / median(game), kQueries / median(book), median(ratio), kRounds);
    printf("             found %d / %d; expansions per query %.1f / %.1f; route checksum %016llx\n",
           found, foundTextbook, (double)expansions / kQueries, (double)textbookExpansions / kQueries,
           (unsigned long long)checksum);
    printf("             memory: game search %.2f MB (allocated once); textbook %.2f MB for this grid\n",
           astarMemoryFootprint() / 1048576.0, textbook.bytes() / 1048576.0);
    if (sink == 42) printf(" \n");
}

} // namespace

int main()
{
    runSize(256);
    runSize(1024);
    return 0;
}
