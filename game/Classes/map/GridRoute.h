#ifndef TARVEX_GRID_ROUTE_H
#define TARVEX_GRID_ROUTE_H

#include <vector>

// Walking routes on a walkability grid: line probes and the route query that
// the map manager serves to the scripts. A cell is blocked for the probes when
// its value is non-zero; the A* search only refuses cells of value 1.
class GridRoute
{
public:
    GridRoute() : m_width(0), m_height(0), m_cells(nullptr) {}

    // The grid the queries read (cells at y * width + x), or none with NULL.
    void setGrid(int width, int height, const unsigned char* cells);
    bool hasGrid() const { return m_cells != nullptr; }
    bool inside(int x, int y) const;

    bool isBlock(int x, int y) const;
    // Line probes from (x1, y1) towards (x2, y2); the found cell goes to (x, y).
    bool firstBlock(int x1, int y1, int x2, int y2, int& x, int& y) const;
    bool firstNotBlock(int x1, int y1, int x2, int y2, int& x, int& y) const;
    // Walks from (x2, y2) back towards (x1, y1).
    bool lastNotBlock(int x1, int y1, int x2, int y2, int& x, int& y) const;

    // The turning points of a route, as x, y pairs from start to goal; false
    // when no route is given. Runs the A* search on the grid that
    // set_map_params was last given.
    bool findPath(int x1, int y1, int x2, int y2, bool direct, std::vector<int>& out) const;

    // Reduces a cell path (start first, x then y) to its turning points.
    static void turningPoints(const std::vector<int>& cellsFromStart, std::vector<int>& out);

    // The passability callback for the A* search: 1 minus the cell value.
    static int astarIsWay(void* self, int x, int y);

private:
    template <typename Test>
    bool walkLine(int px, int py, int qx, int qy, int& x, int& y, Test test) const;

    int m_width;
    int m_height;
    const unsigned char* m_cells;
};

#endif
