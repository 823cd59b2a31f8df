#ifndef TARVEX_MAP_RECORDS_H
#define TARVEX_MAP_RECORDS_H

// The records of a game map's six files and of animation templates. All
// integers in the files are little-endian.

#include <map>
#include <string>
#include <vector>

struct TMapInfo {
    static const unsigned int ver_0_flag = 0xFFFF2345u;
    static const unsigned int max_size_w = 800000u;
    static const unsigned int max_size_h = 600000u;
    unsigned int width = 0;
    unsigned int height = 0;
};

struct TBackground {
    static const unsigned int ver_0_flag = 0xFFFF1234u;
    static const unsigned int max_size_w = 2000u;
    static const unsigned int max_size_h = 3000u;
    unsigned int value1 = 0;     // passed on to the scripts uninterpreted
    unsigned int value2 = 0;
    unsigned int columns = 0;
    unsigned int rows = 0;
    std::vector<std::string> names;   // the cell (x, y) at y * columns + x
};

struct TMaskCell {
    int area[4] = {0, 0, 0, 0};
    int lineK = 0;
    int lineH = 0;
    std::string imageName;
};

struct TMask {
    static const unsigned int ver_0_flag = 0xFFFF6789u;
    static const unsigned int max_cell = 10000u;
    std::vector<TMaskCell> cells;
};

struct TAnimCell {
    int area[4] = {0, 0, 0, 0};
    int lineH = 0;
    int order = 0;
    int drawType = 0;
    std::string animName;
};

struct TAnimation {
    std::vector<TAnimCell> cells;
};

struct TBlock {
    static const unsigned int ver_0_flag = 0xFFFF4321u;
    static const unsigned int max_size_w = 50000u;
    static const unsigned int max_size_h = 38000u;
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> cells;   // the cell (x, y) at y * width + x; 0 is free
};

struct TDynBlockElem {
    unsigned short x = 0;
    unsigned short y = 0;
    signed char value = 0;
};

// Block id -> its cells.
typedef std::map<unsigned short, std::vector<TDynBlockElem>> TDynBlocks;

struct TAnimationTemp {
    static const unsigned int ver_0_flag = 0x12345678u;
    static const unsigned int ver_1_flag = 0x22225678u;
    struct Frame {
        unsigned int time;
        std::string name;
    };
    std::vector<Frame> frames;
    unsigned int allTime = 0;
    bool pingpong = false;
    bool loop = true;
};

#endif
