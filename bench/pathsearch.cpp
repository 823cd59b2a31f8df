// Searches per second of the map path search (get_path) on random grids with
// 30 % blocked cells, against a textbook A* (and Boost Graph's A* when its
// headers are installed) answering the same queries in the same process.
//
// The textbook A* is what a careful engineer writes by hand: a binary heap of
// (F, cell) pairs with lazy deletion (std::push_heap / std::pop_heap on a
// vector kept between searches), one grid-sized array of per-cell records
// (G, parent, stamps) allocated once per grid, and per-search stamps, so
// nothing is cleared or allocated per search. It follows the same rules: eight neighbours, no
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

#ifdef TARVEX_BENCH_BOOST_GRAPH
#include <limits>

#include <boost/graph/astar_search.hpp>
#include <boost/iterator/iterator_facade.hpp>
#endif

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
        : m_cells(cells), m_w(w), m_h(h), m_node(cells.size())
    {
        m_open.reserve(4096);
    }

    // Number of points written (target first), or 0.
    int search(const Query& q, int maxIterations, int* path, int pathSize)
    {
        if (++m_stamp == 0) {
            std::fill(m_node.begin(), m_node.end(), Node());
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
        m_node[start].g = 0;
        m_node[start].parent = start;
        m_node[start].seen = stamp;
        m_open.push_back({10 * (std::abs(q.x1 - q.x2) + std::abs(q.y1 - q.y2)), start});
        int expanded = 0;
        while (!m_open.empty()) {
            std::pop_heap(m_open.begin(), m_open.end(), later);
            const int cur = m_open.back().second;
            m_open.pop_back();
            Node& c = m_node[cur];
            if (c.closed == stamp) continue;   // a stale duplicate
            if (expanded > maxIterations) break;
            ++expanded;
            c.closed = stamp;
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
                    Node& nd = m_node[n];
                    if (nd.closed == stamp) continue;
                    const int g = c.g + (dx && dy ? 14 : 10);
                    if (nd.seen != stamp || g < nd.g) {
                        nd.seen = stamp;
                        nd.g = g;
                        nd.parent = cur;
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
    size_t bytes() const { return m_node.capacity() * sizeof(Node) + m_open.capacity() * sizeof(std::pair<int, int>); }

private:
    // Everything a search keeps per cell, together: one cache line holds four.
    struct Node {
        unsigned seen = 0;     // stamp of the search that gave it a G
        unsigned closed = 0;   // stamp of the search that expanded it
        int g = 0;
        int parent = 0;
    };

    int writePath(int start, int goal, int* path, int pathSize)
    {
        int points = 0;
        for (int c = goal;; c = m_node[c].parent) {
            if (points > 0 && 2 * points + 3 >= pathSize) return 0;   // the game's 199-point limit
            path[2 * points] = c % m_w;
            path[2 * points + 1] = c / m_w;
            ++points;
            if (c == start) return points;
        }
    }

    const std::vector<unsigned char>& m_cells;
    int m_w, m_h;
    std::vector<Node> m_node;
    std::vector<std::pair<int, int>> m_open;
    unsigned m_stamp = 0;
    unsigned long m_expansions = 0;
};

#ifdef TARVEX_BENCH_BOOST_GRAPH
// The second anchor: Boost Graph's astar_search_no_init on the grid seen as
// an implicit graph (vertices are cell indices, out-edges the allowed moves
// under the same rules). Distances, colours and the dense vertex numbers the
// library's heap is indexed by live in grid-sized arrays allocated once and
// are reset lazily through a per-search stamp, so nothing whole-grid is
// cleared per search; the library itself builds its heap per search. The
// search stops at the target or after 1001 expansions by the usual visitor
// exception.
namespace boostgrid {

struct Edge {
    int s = 0, t = 0;
    bool diagonal = false;
    bool operator==(const Edge& o) const { return s == o.s && t == o.t; }
    bool operator!=(const Edge& o) const { return !(*this == o); }
};

class OutEdgeIterator;

struct Graph {
    typedef int vertex_descriptor;
    typedef Edge edge_descriptor;
    typedef OutEdgeIterator out_edge_iterator;
    typedef boost::directed_tag directed_category;
    typedef boost::disallow_parallel_edge_tag edge_parallel_category;
    typedef boost::incidence_graph_tag traversal_category;
    typedef int degree_size_type;
    typedef int vertices_size_type;
    typedef int edges_size_type;
    static int null_vertex() { return -1; }

    const unsigned char* cells = nullptr;
    int w = 0, h = 0;

    bool way(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h && cells[(size_t)y * w + x] != 1; }
    // Whether the move from v in direction d (row by row, like the
    // textbook's loops) is allowed.
    bool allowed(int v, int d) const
    {
        const int dx = d % 3 - 1, dy = d / 3 - 1;
        if (!dx && !dy) return false;
        const int x = v % w, y = v / w;
        if (!way(x + dx, y + dy)) return false;
        return !(dx && dy) || (way(x + dx, y) && way(x, y + dy));
    }
};

class OutEdgeIterator
    : public boost::iterator_facade<OutEdgeIterator, Edge, boost::forward_traversal_tag, Edge>
{
public:
    OutEdgeIterator() = default;
    OutEdgeIterator(const Graph* g, int v, int d) : m_g(g), m_v(v), m_d(d) { skip(); }

private:
    friend class boost::iterator_core_access;
    void skip()
    {
        while (m_d < 9 && !m_g->allowed(m_v, m_d)) ++m_d;
    }
    void increment()
    {
        ++m_d;
        skip();
    }
    bool equal(const OutEdgeIterator& o) const { return m_d == o.m_d && m_v == o.m_v; }
    Edge dereference() const
    {
        const int dx = m_d % 3 - 1, dy = m_d / 3 - 1;
        Edge e;
        e.s = m_v;
        e.t = m_v + dy * m_g->w + dx;
        e.diagonal = dx && dy;
        return e;
    }
    const Graph* m_g = nullptr;
    int m_v = 0, m_d = 9;
};

inline std::pair<OutEdgeIterator, OutEdgeIterator> out_edges(int v, const Graph& g)
{
    return {OutEdgeIterator(&g, v, 0), OutEdgeIterator(&g, v, 9)};
}
inline int out_degree(int v, const Graph& g)
{
    int n = 0;
    for (int d = 0; d < 9; ++d) n += g.allowed(v, d);
    return n;
}
inline int source(const Edge& e, const Graph&) { return e.s; }
inline int target(const Edge& e, const Graph&) { return e.t; }

// Per-vertex state valid for one search: a vertex not yet touched by the
// current search reads as white, at infinite distance.
struct State {
    std::vector<unsigned> stamp;
    std::vector<int> distance, number;
    std::vector<boost::default_color_type> color;
    unsigned current = 0;
    int nextNumber = 0;

    void touch(int v)
    {
        if (stamp[v] != current) {
            stamp[v] = current;
            distance[v] = std::numeric_limits<int>::max();
            color[v] = boost::white_color;
            number[v] = nextNumber++;
        }
    }
};

struct DistanceMap {
    typedef int key_type;
    typedef int value_type;
    typedef int reference;
    typedef boost::read_write_property_map_tag category;
    State* s;
};
inline int get(const DistanceMap& m, int v)
{
    m.s->touch(v);
    return m.s->distance[v];
}
inline void put(const DistanceMap& m, int v, int d)
{
    m.s->touch(v);
    m.s->distance[v] = d;
}

struct ColorMap {
    typedef int key_type;
    typedef boost::default_color_type value_type;
    typedef boost::default_color_type reference;
    typedef boost::read_write_property_map_tag category;
    State* s;
};
inline boost::default_color_type get(const ColorMap& m, int v)
{
    m.s->touch(v);
    return m.s->color[v];
}
inline void put(const ColorMap& m, int v, boost::default_color_type c)
{
    m.s->touch(v);
    m.s->color[v] = c;
}

// Dense numbers in the order the search touches vertices, so the library's
// heap position map stays as small as the search.
struct NumberMap {
    typedef int key_type;
    typedef int value_type;
    typedef int reference;
    typedef boost::readable_property_map_tag category;
    State* s;
};
inline int get(const NumberMap& m, int v)
{
    m.s->touch(v);
    return m.s->number[v];
}

struct WeightMap {
    typedef Edge key_type;
    typedef int value_type;
    typedef int reference;
    typedef boost::readable_property_map_tag category;
};
inline int get(const WeightMap&, const Edge& e) { return e.diagonal ? 14 : 10; }

struct Heuristic {
    int tx, ty, w;
    int operator()(int v) const { return 10 * (std::abs(v % w - tx) + std::abs(v / w - ty)); }
};

struct Found {};
struct GaveUp {};

class Visitor : public boost::default_astar_visitor
{
public:
    Visitor(int goal, int maxIterations, int* expanded) : m_goal(goal), m_max(maxIterations), m_expanded(expanded) {}
    void examine_vertex(int u, const Graph&)
    {
        if (*m_expanded > m_max) throw GaveUp();
        ++*m_expanded;
        if (u == m_goal) throw Found();
    }

private:
    int m_goal, m_max;
    int* m_expanded;
};

} // namespace boostgrid

class BoostAStar
{
public:
    BoostAStar(const std::vector<unsigned char>& cells, int w, int h)
        : m_cost(cells.size()), m_parent(cells.size())
    {
        m_graph.cells = cells.data();
        m_graph.w = w;
        m_graph.h = h;
        m_state.stamp.assign(cells.size(), 0);
        m_state.distance.resize(cells.size());
        m_state.number.resize(cells.size());
        m_state.color.resize(cells.size());
    }

    int search(const Query& q, int maxIterations, int* path, int pathSize)
    {
        if (!m_graph.way(q.x2, q.y2)) return 0;
        if (++m_state.current == 0) {
            std::fill(m_state.stamp.begin(), m_state.stamp.end(), 0);
            m_state.current = 1;
        }
        m_state.nextNumber = 0;
        const int w = m_graph.w;
        const int start = q.y1 * w + q.x1, goal = q.y2 * w + q.x2;
        boostgrid::Heuristic h{q.x2, q.y2, w};
        boostgrid::DistanceMap distance{&m_state};
        put(distance, start, 0);
        m_cost[start] = h(start);
        m_parent[start] = start;
        int expanded = 0;
        bool found = false;
        try {
            boost::astar_search_no_init(m_graph, start, h, boostgrid::Visitor(goal, maxIterations, &expanded),
                                        m_parent.data(), m_cost.data(), distance, boostgrid::WeightMap(),
                                        boostgrid::ColorMap{&m_state}, boostgrid::NumberMap{&m_state},
                                        std::less<int>(), std::plus<int>(), std::numeric_limits<int>::max(), 0);
        } catch (const boostgrid::Found&) {
            found = true;
        } catch (const boostgrid::GaveUp&) {
        }
        m_expansions += expanded;
        if (!found) return 0;
        int points = 0;
        for (int c = goal;; c = m_parent[c]) {
            if (points > 0 && 2 * points + 3 >= pathSize) return 0;
            path[2 * points] = c % w;
            path[2 * points + 1] = c / w;
            ++points;
            if (c == start) return points;
        }
    }

    unsigned long expansions() const { return m_expansions; }

private:
    boostgrid::Graph m_graph;
    boostgrid::State m_state;
    std::vector<int> m_cost, m_parent;
    unsigned long m_expansions = 0;
};
#endif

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

    // The contenders: the game's search first, then the anchors.
    struct Contender {
        const char* name;
        std::function<int(const Query&)> search;
        std::function<unsigned long()> expansions;
        int found = 0;
        double perQuery = 0;
        std::vector<double> seconds, ratio;
    };
    std::vector<Contender> all;
    all.push_back({"game search",
                   [&](const Query& q) { return get_path(q.x1, q.y1, q.x2, q.y2, path, kPathInts, kMaxIterations); },
                   [] { return astarExpansionCount(); }});
    all.push_back({"textbook A*", [&](const Query& q) { return textbook.search(q, kMaxIterations, path, kPathInts); },
                   [&] { return textbook.expansions(); }});
#ifdef TARVEX_BENCH_BOOST_GRAPH
    BoostAStar boostGraph(cells, side, side);
    all.push_back({"Boost Graph A*", [&](const Query& q) { return boostGraph.search(q, kMaxIterations, path, kPathInts); },
                   [&] { return boostGraph.expansions(); }});
#endif

    // First pass, untimed: what each finds and its expansions; the checksum
    // of the game search's routes.
    uint64_t checksum = 0;
    for (Contender& c : all) {
        const unsigned long e0 = c.expansions();
        for (const Query& q : queries) {
            const int points = c.search(q);
            c.found += points > 0;
            if (&c == &all[0]) {
                checksum = checksum * 1000003u + (uint64_t)points;
                for (int i = 0; i < 2 * points; ++i) checksum = checksum * 31u + (uint64_t)path[i];
            }
        }
        c.perQuery = (double)(c.expansions() - e0) / kQueries;
    }

    // Timed rounds. The machine is shared, so the contenders take turns on
    // slices of 50 queries (the order rotating per slice and round) and each
    // round's ratios compare times taken side by side.
    typedef std::chrono::steady_clock Clock;
    int sink = 0;
    for (int r = 0; r < kRounds; ++r) {
        std::vector<double> t(all.size(), 0.0);
        for (size_t first = 0, slice = 0; first < queries.size(); first += kSlice, ++slice) {
            const size_t last = std::min(queries.size(), first + kSlice);
            for (size_t k = 0; k < all.size(); ++k) {
                const size_t i = (k + slice + r) % all.size();
                auto t0 = Clock::now();
                for (size_t j = first; j < last; ++j) sink += all[i].search(queries[j]);
                t[i] += std::chrono::duration<double>(Clock::now() - t0).count();
            }
        }
        for (size_t i = 0; i < all.size(); ++i) {
            all[i].seconds.push_back(t[i]);
            all[i].ratio.push_back(t[i] / t[0]);
        }
    }
    printf("%d x %d, %d queries, medians of %d rounds\n", side, side, kQueries, kRounds);
    for (Contender& c : all) {
        printf("  %-15s %9.0f searches/s  time / game search's %5.2f  found %4d  expansions/query %6.1f\n", c.name,
               kQueries / median(c.seconds), median(c.ratio), c.found, c.perQuery);
    }
    printf("  route checksum %016llx\n", (unsigned long long)checksum);
    printf("  memory: game search %.2f MiB (allocated once); textbook %.2f MiB for this grid\n",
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
