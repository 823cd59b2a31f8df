#include "AStarSearch.h"

#include <cstdlib>
#include <vector>

namespace {

const int kWindowSide = 2 * kAStarWindowRadius + 1;          // 641
const int kWindowCells = kWindowSide * kWindowSide;
const int kMaxItems = kWindowCells + 1;                       // items are numbered from 1
const int kMarkerLimit = 100000000;

struct CellEntry {
    int marker;   // open or closed marker of the search that touched it last
    int g;
    int parentX;
    int parentY;
};

struct Item {
    int x, y;
    int f, h;
};

struct SearchTables {
    std::vector<CellEntry> cells;   // one per window cell
    std::vector<int> heap;          // item numbers, heap[1] is the top
    std::vector<Item> items;        // indexed by item number
};

SearchTables* s_tables = nullptr;
int s_closedMarker = 10;
unsigned long s_expansions = 0;

int s_width = 0;
int s_height = 0;
void* s_context = nullptr;
AStarIsWayFunc s_isWay = nullptr;

SearchTables& tables()
{
    if (!s_tables) {
        s_tables = new SearchTables();
        s_tables->cells.assign(kWindowCells, CellEntry{0, 0, 0, 0});
        s_tables->heap.assign(kMaxItems + 1, 0);
        s_tables->items.assign(kMaxItems + 1, Item{0, 0, 0, 0});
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

} // namespace

void set_map_params(int width, int height, void* context, AStarIsWayFunc isWay)
{
    s_width = width > 0 ? width : 0;
    s_height = height > 0 ? height : 0;
    s_context = context;
    s_isWay = isWay;
}

void astarCellChanged(int, int)
{
    // Every search asks the callback, so there is nothing cached to refresh.
}

unsigned long astarExpansionCount()
{
    return s_expansions;
}

unsigned long astarMemoryFootprint()
{
    if (!s_tables) {
        return 0;
    }
    return (unsigned long)(s_tables->cells.capacity() * sizeof(CellEntry) +
                           s_tables->heap.capacity() * sizeof(int) +
                           s_tables->items.capacity() * sizeof(Item));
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
    if (s_closedMarker > kMarkerLimit) {
        for (CellEntry& c : t.cells) {
            c.marker = 0;
        }
        s_closedMarker = 10;
    }
    s_closedMarker += 2;
    const int closed = s_closedMarker;
    const int open = closed - 1;

    // Window coordinates: the start sits at the centre.
    const int originX = startX - kAStarWindowRadius;
    const int originY = startY - kAStarWindowRadius;
    auto cellAt = [&](int x, int y) -> CellEntry& {
        return t.cells[(y - originY) * kWindowSide + (x - originX)];
    };
    auto insideWindow = [&](int x, int y) {
        return x >= originX && y >= originY && x < originX + kWindowSide && y < originY + kWindowSide;
    };
    auto heuristic = [&](int x, int y) { return 10 * (abs(x - targetX) + abs(y - targetY)); };

    int* heap = t.heap.data();
    Item* items = t.items.data();
    int heapCount = 1;
    int itemCount = 1;
    items[1] = Item{startX, startY, heuristic(startX, startY), heuristic(startX, startY)};
    heap[1] = 1;
    CellEntry& startCell = cellAt(startX, startY);
    startCell.g = 0;
    startCell.marker = open;
    startCell.parentX = startX;
    startCell.parentY = startY;

    bool found = false;
    for (int expanded = 0;;) {
        if (expanded > maxIterations || heapCount == 0) {
            return 0;
        }
        ++expanded;
        ++s_expansions;

        const int top = heap[1];
        const int cx = items[top].x;
        const int cy = items[top].y;
        CellEntry& current = cellAt(cx, cy);
        current.marker = closed;

        // Remove the top: move the last item up and sift it down.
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
            found = true;
            break;
        }
    }
    if (!found) {
        return 0;
    }

    // Target first, then the parents back to the start.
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
