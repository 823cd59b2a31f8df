#ifndef TARVEX_TEST_MAP_FILES_H
#define TARVEX_TEST_MAP_FILES_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Writes the little-endian bytes of game map files, field by field, so map
// tests can build whole map folders and cut or corrupt any field.
class LEBytes
{
public:
    LEBytes& u8(uint8_t v) { m_bytes.push_back((char)v); return *this; }
    LEBytes& u16(uint16_t v) { return u8(v & 0xff).u8(v >> 8); }
    LEBytes& u32(uint32_t v) { return u16(v & 0xffff).u16(v >> 16); }
    LEBytes& i32(int32_t v) { return u32((uint32_t)v); }
    LEBytes& str(const std::string& s) { u16((uint16_t)s.size()); m_bytes += s; return *this; }
    LEBytes& raw(const std::string& s) { m_bytes += s; return *this; }
    const std::string& bytes() const { return m_bytes; }
    // The first n bytes (to cut a file short).
    std::string cut(size_t n) const { return m_bytes.substr(0, n); }

private:
    std::string m_bytes;
};

// A whole map folder: every file of a small valid map.
struct MapFixture {
    uint32_t width = 4, height = 3;
    std::vector<std::string> listedNames = {"a.png", "b.png", "c.png", "d.png"};   // column by column
    uint32_t columns = 2, rows = 2;
    std::vector<uint8_t> blockCells = std::vector<uint8_t>(12, 0);
    uint32_t blockWidth = 4, blockHeight = 3;
    // id -> cells (x, y, value)
    std::vector<std::pair<uint16_t, std::vector<std::vector<int>>>> dyn;

    std::string mapFile() const { return LEBytes().u32(0xFFFF2345u).u32(width).u32(height).bytes(); }
    std::string bagFile() const
    {
        LEBytes b;
        b.u32(0xFFFF1234u).u32(11).u32(22).u32(columns).u32(rows).u8(0);
        for (const std::string& n : listedNames) b.str(n);
        return b.bytes();
    }
    std::string mskFile() const
    {
        return LEBytes().u32(0xFFFF6789u).u32(1).i32(1).i32(2).i32(3).i32(4).i32(5).i32(6).str("m\\k.png").bytes();
    }
    std::string anmFile() const
    {
        return LEBytes().u32(0xFFFF6789u).u32(1).i32(1).i32(2).i32(3).i32(4).i32(7).i32(8).i32(9)
            .str("<pub>fx\\fire.anm").bytes();
    }
    std::string blkFile() const
    {
        LEBytes b;
        b.u32(0xFFFF4321u).u32(blockWidth).u32(blockHeight);
        for (uint8_t c : blockCells) b.u8(c);
        return b.bytes();
    }
    std::string dbkFile() const
    {
        LEBytes b;
        for (auto& group : dyn) {
            b.u16((uint16_t)group.second.size());
            for (auto& c : group.second) b.u16((uint16_t)c[0]).u16((uint16_t)c[1]).u8((uint8_t)c[2]);
            if (!group.second.empty()) b.u16(group.first);
        }
        return b.bytes();
    }
};

#endif
