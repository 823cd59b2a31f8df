#ifndef TARVEX_ASTAR_SEARCH_H
#define TARVEX_ASTAR_SEARCH_H

// A* search on the current map's walkability grid, inside a window of
// 641 x 641 cells centred on the start. The tables are process-wide and
// allocated once, so searches run one at a time on the main thread.

// Passability callback: non-zero when (x, y) can be walked on.
typedef int (*AStarIsWayFunc)(void* context, int x, int y);

// Half the side of the search window.
const int kAStarWindowRadius = 320;

// Sets the grid the next searches run on. A width or height of 0 (or a NULL
// callback) makes every search fail. The callback is asked here, once per
// cell, for the moves each cell allows; searches then read those (on a grid
// too large to keep them, searches ask the callback as they go).
void set_map_params(int width, int height, void* context, AStarIsWayFunc isWay);

// Tells the search that the passability of (x, y) may have changed since the
// grid was set (a dynamic block was switched); call it after writing the cell,
// before the next search.
void astarCellChanged(int x, int y);

// Finds a route from the start to the target. Writes the points target first,
// start last, each as x then y, into path (pathSize ints) and returns the
// number of points, or 0 when there is no route within maxIterations + 1
// expansions, the target is outside the window, not passable, the same cell
// as the start, or the route does not fit in path.
int get_path(int startX, int startY, int targetX, int targetY, int* path, int pathSize,
             int maxIterations);

// Bytes held by the search: its tables (allocated by the first search) and
// the move masks of the current grid.
unsigned long astarMemoryFootprint();

// Cells expanded by all searches so far (for measurements).
unsigned long astarExpansionCount();

#endif
