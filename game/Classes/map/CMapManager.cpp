/*
 * Reads the files of game maps through CReader, keeps a record per map name, and applies one map's
 * walkability cells to the path search. A loader fills a local record, or checks the header first,
 * and returns false with a log line when data is missing or cut short. Loading a whole map ends in
 * setCurrentGrid, which hands the block record's cell buffer to both GridRoute and the A* search;
 * the manager keeps only a raw pointer to that buffer. Replacing or erasing that record must
 * therefore go through setCurrentGrid too. Dynamic blocks write into the same buffer and report
 * each changed cell to the search.
 */
#include "CMapManager.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "AStarSearch.h"
#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileRead.h"
#include "CCFileWrite.h"
#include "CCFileUtils.h"
#include "CFileSystem.h"
#include "CReader.h"

namespace {

// Treats a read that already ran past the end and having nothing left to read alike, so a caller
// can stop before starting the next field.
bool atEnd(const CReader& r)
{
    return r.eof() || !r.hasLine();
}

// Corrupt or missing map data is outside input: one log line, then false.
bool refuse(const char* file, const std::string& name)
{
    // Returning false from here lets a loader log and fail in a single return statement.
    engine2d::CCLog("CMapManager: cannot load %s of map \"%s\" (missing, corrupt or cut short)", file, name.c_str());
    return false;
}

// A file that did not open: missing, or there and unreadable (an I/O
// error, no descriptor left), which the line names as it is.
bool refuseUnopened(const CReader& r, const char* file, const std::string& name)
{
    // Only a real absence gets the general message; for another cause the error text is logged, so
    // an unreadable file is not taken for a missing one.
    if (engine2d::ccIsAbsence(r.openError())) {
        return refuse(file, name);
    }
    engine2d::CCLog("CMapManager: cannot read %s of map \"%s\": %s; the map is not loaded", file, name.c_str(),
                    strerror(r.openError()));
    return false;
}

void slashes(std::string& s)
{
    // Iterates by reference, so the string is changed in place.
    for (char& c : s) {
        if (c == '\\') c = '/';
    }
}

// One mask or animation cell: the area, `count` more integers and the name
// (up to its first zero byte, backslashes turned into "/"). False when the data
// runs out.
bool readCell(CReader& r, int area[4], int* extra, int count, std::string& name)
{
    // The integers are read without a check after each one; the single check below catches data
    // that ran out anywhere among them, before the name is read.
    for (int i = 0; i < 4; ++i) area[i] = r.readLong();
    for (int i = 0; i < count; ++i) extra[i] = r.readLong();
    if (atEnd(r)) return false;
    if (!r.readString(name) || r.eof()) return false;
    // Going through c_str() makes the copy stop at the first zero byte, which drops padding stored
    // within the counted length.
    name = std::string(name.c_str());
    slashes(name);
    return true;
}

// A map name that stays below the map folder: not absolute, no ".." part, no
// backslash. Saved blocks go below the writable directory by this name.
bool isPlainMapName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
    size_t start = 0;
    // Walks the parts between slashes and refuses one that is exactly "..". For "a/../b" the
    // second part runs from 2 to 4, has length 2 and matches; "a..b" is one part of length 4 and
    // passes. Empty parts, as in "a//b", pass too.
    while (true) {
        const size_t slash = name.find('/', start);
        const size_t end = slash == std::string::npos ? name.size() : slash;
        if (end - start == 2 && name.compare(start, 2, "..") == 0) return false;
        if (slash == std::string::npos) return true;
        start = slash + 1;
    }
}

} // namespace

// Created on first use and kept from then on, so the address of m_route given to the search stays
// valid.
CMapManager* CMapManager::getInstance()
{
    static CMapManager* s_instance = nullptr;
    if (!s_instance) {
        s_instance = new CMapManager();
        s_instance->init();
    }
    return s_instance;
}

CMapManager::CMapManager()
    : m_strMapRoot("data/map/")
    , m_nCurWidth(0)
    , m_nCurHeight(0)
    , m_pCurCells(nullptr)
{
}

bool CMapManager::init()
{
    return true;
}

// The name is joined as it stands; a caller that writes files has to check it first, as
// savedDynBlockPath does.
std::string CMapManager::mapFolder(const std::string& name) const
{
    return m_strMapRoot + name + "/";
}

std::string CMapManager::filePath(const std::string& name, const char* file) const
{
    std::string relative = mapFolder(name) + file;
    return engine2d::CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(relative.c_str());
}

// ---- loading ----

bool CMapManager::loadMap(std::string name)
{
    // Stops at the first loader that fails. Records stored by the earlier ones stay, and
    // m_strCurMap is left as it was.
    if (!loadMapInfo(name) || !loadBackground(name) || !loadMask(name) || !loadAnimation(name) ||
        !loadBlock(name) || !loadDynBlock(name)) {
        return false;
    }
    TBlock& blk = m_blocks[name];
    // A block file may give a zero width or height and so no cells; such a map cannot become the
    // current one.
    if (blk.cells.empty()) {
        return false;
    }
    // The pointer into the record stays good while other maps are loaded, because std::map does
    // not move its elements on insertion.
    setCurrentGrid(&blk);
    m_strCurMap = name;
    return true;
}

void CMapManager::setCurrentGrid(TBlock* blk)
{
    // NULL and a record without cells both give a 0 x 0 grid, which makes later searches fail
    // instead of reading an old buffer.
    if (blk && !blk->cells.empty()) {
        m_nCurWidth = (int)blk->width;
        m_nCurHeight = (int)blk->height;
        m_pCurCells = blk->cells.data();
    } else {
        m_nCurWidth = m_nCurHeight = 0;
        m_pCurCells = nullptr;
    }
    // m_route must get the grid first: set_map_params calls astarIsWay with m_route as its context
    // for the cells straight away, so the other order would build the moves from the previous
    // grid.
    m_route.setGrid(m_nCurWidth, m_nCurHeight, m_pCurCells);
    set_map_params(m_nCurWidth, m_nCurHeight, &m_route, &GridRoute::astarIsWay);
}

bool CMapManager::loadMapInfo(std::string name)
{
    CReader r(filePath(name, "index.map"));
    if (!r.open()) return refuseUnopened(r, "index.map", name);
    // The fields are read in file order and judged together; eof() afterwards shows whether one of
    // them ran past the end, in which case their values are not used.
    const unsigned int magic = r.readULong();
    TMapInfo info;
    info.width = r.readULong();
    info.height = r.readULong();
    if (r.eof() || magic != TMapInfo::ver_0_flag || info.width > TMapInfo::max_size_w ||
        info.height > TMapInfo::max_size_h) {
        return refuse("index.map", name);
    }
    m_mapInfos[name] = info;
    return true;
}

bool CMapManager::loadBackground(std::string name)
{
    CReader r(filePath(name, "index.bag"));
    if (!r.open()) return refuseUnopened(r, "index.bag", name);
    const unsigned int magic = r.readULong();
    TBackground bg;
    bg.value1 = r.readULong();
    bg.value2 = r.readULong();
    bg.columns = r.readULong();
    bg.rows = r.readULong();
    // Only the lowest bit decides between names built from a pattern and names listed in the file;
    // the other bits are ignored.
    const bool generated = (r.readUByte() & 1) != 0;
    if (r.eof() || magic != TBackground::ver_0_flag || bg.columns > TBackground::max_size_w ||
        bg.rows > TBackground::max_size_h) {
        return refuse("index.bag", name);
    }
    // The product sets both the size of the name table and the least number of bytes a listed
    // table needs: 4 x 4 names need at least 32 bytes.
    const unsigned long cellCount = (unsigned long)bg.columns * bg.rows;
    // Every listed name takes at least its two length bytes: a header that
    // promises more names than the file can hold fails before allocating.
    if (!generated && cellCount * 2 > r.remaining()) {
        return refuse("index.bag", name);
    }
    bg.names.assign(cellCount, std::string());
    TBackground& stored = m_backgrounds[name];
    stored = bg;

    if (generated) {
        std::string prefix = r.readString();
        if (atEnd(r)) return refuse("index.bag", name);
        std::string suffix = r.readString();
        if (r.eof()) return refuse("index.bag", name);
        const std::string folder = mapFolder(name);
        for (unsigned int x = 0; x < bg.columns; ++x) {
            for (unsigned int y = 0; y < bg.rows; ++y) {
                char buf[64];
                // With prefix "a", suffix ".jpg", x = 3 and y = 2 this gives "a3_2.jpg": column
                // first, then row.
                snprintf(buf, sizeof(buf), "%s%i_%i%s", prefix.c_str(), (int)x, (int)y, suffix.c_str());
                const char* expanded = CFileSystem::translatePath(name.c_str(), folder.c_str(), buf);
                // When translatePath gives no result, the built name is kept unexpanded.
                stored.names[(size_t)y * bg.columns + x] = expanded ? expanded : buf;
            }
        }
    } else {
        // The file lists names column by column while the table is stored row by row. With 3
        // columns, the second name read is x = 0, y = 1 and goes to index 1 * 3 + 0 = 3. Swapping
        // the loops would transpose the background.
        for (unsigned int x = 0; x < bg.columns; ++x) {
            for (unsigned int y = 0; y < bg.rows; ++y) {
                if (atEnd(r)) return refuse("index.bag", name);
                std::string s;
                if (!r.readString(s) || r.eof()) return refuse("index.bag", name);
                stored.names[(size_t)y * bg.columns + x] = std::string(s.c_str());
            }
        }
    }
    return true;
}

bool CMapManager::loadMask(std::string name)
{
    CReader r(filePath(name, "index.msk"));
    if (!r.open()) return refuseUnopened(r, "index.msk", name);
    const unsigned int magic = r.readULong();
    const unsigned int count = r.readULong();
    // The count has to stay below max_cell, which also bounds the reserve that follows.
    if (r.eof() || magic != TMask::ver_0_flag || count >= TMask::max_cell) return refuse("index.msk", name);
    if (count > 0 && atEnd(r)) return refuse("index.msk", name);
    TMask mask;
    mask.cells.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        TMaskCell c;
        int extra[2];
        if (!readCell(r, c.area, extra, 2, c.imageName)) return refuse("index.msk", name);
        c.lineK = extra[0];
        c.lineH = extra[1];
        mask.cells.push_back(c);
    }
    // Stored only once every cell has been read, so a failed reload leaves the earlier record in
    // place.
    m_masks[name] = mask;
    return true;
}

bool CMapManager::loadAnimation(std::string name)
{
    CReader r(filePath(name, "index.anm"));
    if (!r.open()) return refuseUnopened(r, "index.anm", name);
    const unsigned int magic = r.readULong();
    if (magic != TMask::ver_0_flag || atEnd(r)) return refuse("index.anm", name);
    const unsigned int count = r.readULong();
    if (r.eof() || count >= TMask::max_cell) return refuse("index.anm", name);
    if (count > 0 && atEnd(r)) return refuse("index.anm", name);
    const std::string folder = mapFolder(name);
    TAnimation anim;
    anim.cells.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        TAnimCell c;
        // Same cell layout as in the mask file but with three extra integers, so the count passed
        // to readCell must match the size of this array.
        int extra[3];
        std::string raw;
        if (!readCell(r, c.area, extra, 3, raw)) return refuse("index.anm", name);
        c.lineH = extra[0];
        c.drawType = extra[1];
        c.order = extra[2];
        // Names are written with a path macro; one without keeps its text.
        const char* expanded = CFileSystem::translatePath(name.c_str(), folder.c_str(), raw.c_str());
        c.animName = expanded ? expanded : raw;
        anim.cells.push_back(c);
    }
    m_animations[name] = anim;
    return true;
}

bool CMapManager::loadBlock(std::string name)
{
    CReader r(filePath(name, "index.blk"));
    if (!r.open()) return refuseUnopened(r, "index.blk", name);
    const unsigned int magic = r.readULong();
    if (magic != TBlock::ver_0_flag || atEnd(r)) return refuse("index.blk", name);
    TBlock blk;
    blk.width = r.readULong();
    blk.height = r.readULong();
    if (r.eof() || blk.width > TBlock::max_size_w || blk.height > TBlock::max_size_h || atEnd(r)) {
        return refuse("index.blk", name);
    }
    const unsigned long bytes = (unsigned long)blk.width * blk.height;
    // Checked before the resize, so a header promising more than the file holds allocates nothing:
    // 100 x 50 needs 5000 bytes to remain. Extra bytes after the cells are accepted.
    if (bytes > r.remaining()) return refuse("index.blk", name);
    blk.cells.resize(bytes);
    if (!r.read(blk.cells.data(), 1, bytes)) return refuse("index.blk", name);

    TBlock& stored = m_blocks[name];
    // Must be worked out before the move below, which replaces the buffer being compared. The null
    // test matters because a record just created by operator[] has no cells, and its data() may be
    // null as well.
    const bool wasCurrent = m_pCurCells && m_pCurCells == stored.cells.data();
    // The cells now hold the file's values again, so changes made by addDynBlock on the old buffer
    // are gone.
    stored = std::move(blk);
    if (wasCurrent) {
        // The current grid follows its map's new record.
        setCurrentGrid(&stored);
    }
    return true;
}

std::string CMapManager::savedDynBlockPath(const std::string& name) const
{
    // An empty path tells the callers that this name has no saved copy and must not be written.
    if (!isPlainMapName(name)) return std::string();
    return engine2d::CCFileUtils::sharedFileUtils()->getWriteablePath() + mapFolder(name) + "index.dbk";
}

bool CMapManager::loadDynBlock(std::string name)
{
    // The blocks the game saved, else the ones the map ships with.
    // A saved copy that cannot be looked for (an I/O error) may be there:
    // the shipped blocks are no stand-in for it.
    const std::string saved = savedDynBlockPath(name);
    // A name that is not plain counts as having no saved copy, so the shipped file is read for it.
    const engine2d::CCPathState savedState =
        saved.empty() ? engine2d::kCCPathAbsent : engine2d::ccPathState(saved.c_str(), true);
    if (savedState == engine2d::kCCPathUnknown) {
        engine2d::CCLog("CMapManager: cannot look for the saved blocks %s of map \"%s\": %s; the map is not loaded",
                        saved.c_str(), name.c_str(), strerror(errno));
        return false;
    }
    CReader r(savedState == engine2d::kCCPathPresent ? saved : filePath(name, "index.dbk"));
    if (!r.open()) return refuseUnopened(r, "index.dbk", name);
    TDynBlocks blocks;
    // The file is a run of groups with no header: a 16-bit cell count, then x, y and a value byte
    // for each cell, then the block id. Complete groups ahead of a cut are kept and the load still
    // succeeds.
    while (!atEnd(r)) {
        const unsigned short n = r.readUShort();
        std::vector<TDynBlockElem> cells;
        // A cell takes 5 bytes, so the reserve is capped by what the file can hold: a count of
        // 65535 with 20 bytes left reserves room for 4.
        cells.reserve(n <= r.remaining() / 5 ? n : r.remaining() / 5);
        for (unsigned short i = 0; i < n && !r.eof(); ++i) {
            TDynBlockElem e;
            e.x = r.readUShort();
            e.y = r.readUShort();
            e.value = r.readByte();
            if (!r.eof()) cells.push_back(e);
        }
        // A group with a count of zero carries no id, so reading one here would take the next
        // group's count.
        if (n > 0) {
            const unsigned short id = r.readUShort();
            if (r.eof()) break;   // a group cut short is not stored
            // A later group with the same id replaces the earlier one.
            blocks[id] = cells;
        }
    }
    m_dynBlocks[name] = blocks;
    return true;
}

// ---- unloading ----

void CMapManager::unloadMap(std::string name)
{
    // Each call ignores a name it has no record for, so a map that loaded only in part can be
    // unloaded the same way.
    unloadMapInfo(name);
    unloadBackground(name);
    unloadMask(name);
    unloadAnimation(name);
    unloadBlock(name);
    unloadDynBlock(name);
}

void CMapManager::unloadMapInfo(std::string name) { m_mapInfos.erase(name); }
void CMapManager::unloadBackground(std::string name) { m_backgrounds.erase(name); }
void CMapManager::unloadMask(std::string name) { m_masks.erase(name); }
void CMapManager::unloadAnimation(std::string name) { m_animations.erase(name); }
void CMapManager::unloadDynBlock(std::string name) { m_dynBlocks.erase(name); }

void CMapManager::unloadBlock(std::string name)
{
    // Uses find rather than operator[], which would create a record for an unknown name.
    auto it = m_blocks.find(name);
    if (it == m_blocks.end()) return;
    if (m_pCurCells && m_pCurCells == it->second.cells.data()) {
        // No search or dynamic block may touch the freed cells.
        setCurrentGrid(nullptr);
    }
    m_blocks.erase(it);
}

// ---- dynamic blocks ----

void CMapManager::addDynBlock(unsigned short id)
{
    // Without a current grid there is nothing to write to. An unknown id, or a map whose dynamic
    // blocks were unloaded, is ignored in the same way below.
    if (!m_pCurCells) return;
    auto map = m_dynBlocks.find(m_strCurMap);
    if (map == m_dynBlocks.end()) return;
    auto blk = map->second.find(id);
    if (blk == map->second.end()) return;
    for (const TDynBlockElem& e : blk->second) {
        // Cells beyond the grid are skipped one by one; the rest of the block still applies.
        if (e.x < m_nCurWidth && e.y < m_nCurHeight) {
            // Rows follow one another: on a grid 100 wide, x = 5, y = 2 is cell 205. The write has
            // to come before astarCellChanged, which expects the new value to be in place.
            m_pCurCells[(size_t)e.y * m_nCurWidth + e.x] = (unsigned char)e.value;
            astarCellChanged(e.x, e.y);
        }
    }
}

void CMapManager::removeDynBlock(unsigned short id)
{
    if (!m_pCurCells) return;
    auto map = m_dynBlocks.find(m_strCurMap);
    if (map == m_dynBlocks.end()) return;
    auto blk = map->second.find(id);
    if (blk == map->second.end()) return;
    for (const TDynBlockElem& e : blk->second) {
        if (e.x < m_nCurWidth && e.y < m_nCurHeight) {
            // Writes 0 whatever the cell held before, so the block's own values play no part here,
            // only its coordinates.
            m_pCurCells[(size_t)e.y * m_nCurWidth + e.x] = 0;
            astarCellChanged(e.x, e.y);
        }
    }
}

bool CMapManager::saveDynBlock(std::string name, const TDynBlocks& blocks)
{
    const std::string path = savedDynBlockPath(name);
    if (path.empty()) {
        printf("CMapManager::saveDynBlock: the map name \"%s\" leads out of the map folder\n", name.c_str());
        return false;
    }
    // All sizes are checked before any output is built, because the cast to 16 bits further down
    // would turn 65536 into 0.
    for (const auto& blk : blocks) {
        if (blk.second.size() > 0xffff) {
            printf("CMapManager::saveDynBlock: block %d has %zu cells, more than the 65535 a block holds; "
                   "nothing saved\n", (int)blk.first, blk.second.size());
            return false;
        }
    }
    std::string out;
    // Low byte first, whatever the byte order of the machine: 0x0102 is written as 02 01.
    auto put16 = [&out](unsigned short v) {
        out.push_back((char)(v & 0xff));
        out.push_back((char)(v >> 8));
    };
    // Produces the layout loadDynBlock reads, with the id after the cells. Block 7 with the single
    // cell (3, 4), value 1, becomes the nine bytes 01 00 03 00 04 00 01 07 00.
    for (const auto& blk : blocks) {
        if (blk.second.empty()) continue;
        const size_t n = blk.second.size();
        put16((unsigned short)n);
        for (size_t i = 0; i < n; ++i) {
            put16(blk.second[i].x);
            put16(blk.second[i].y);
            out.push_back((char)blk.second[i].value);
        }
        put16(blk.first);
    }
    // Written whole under another name, then renamed: an end of the game
    // in the middle leaves the previous save. The name is one no other
    // process or thread holds (two launches saving at once each write their
    // own whole file), and a new file: nothing is written through a link.
    const std::string base = engine2d::CCFileUtils::sharedFileUtils()->getWriteablePath();
    // The map's folder may not exist yet below the writable directory, which is separate from the
    // shipped data.
    if (!CFileSystem::mkdirs(base.c_str(), mapFolder(name).c_str())) {
        printf("CMapManager::saveDynBlock: cannot make the folder of %s: %s; nothing saved\n", path.c_str(),
               strerror(errno));
        return false;
    }
    // Passed by address so that the log line can name the step that failed; "write" is the
    // starting value.
    const char* step = "write";
    if (engine2d::ccSaveFileWhole(path, path + ".new", out.data(), out.size(), 0666, -1, &step) != 0) {
        printf("CMapManager::saveDynBlock: cannot save %s (%s): %s; nothing saved\n", path.c_str(), step,
               strerror(errno));
        return false;
    }
    return true;
}

// ---- queries ----

template <typename T>
static const T* findRecord(const std::map<std::string, T>& m, const std::string& name)
{
    auto it = m.find(name);
    return it == m.end() ? nullptr : &it->second;
}

const TMapInfo* CMapManager::mapInfo(const std::string& n) const { return findRecord(m_mapInfos, n); }
const TBackground* CMapManager::background(const std::string& n) const { return findRecord(m_backgrounds, n); }
const TMask* CMapManager::mask(const std::string& n) const { return findRecord(m_masks, n); }
const TAnimation* CMapManager::animation(const std::string& n) const { return findRecord(m_animations, n); }
const TBlock* CMapManager::block(const std::string& n) const { return findRecord(m_blocks, n); }
const TDynBlocks* CMapManager::dynBlocks(const std::string& n) const { return findRecord(m_dynBlocks, n); }

bool CMapManager::loadAnimTemp(std::string path, TAnimationTemp& out)
{
    // Reset first, so frames and total time from an earlier use do not add to this one. After a
    // failure it may still hold the frames read so far.
    out = TAnimationTemp();
    CReader r(path);
    if (!r.open()) return refuseUnopened(r, path.c_str(), "(template)");
    const unsigned int magic = r.readULong();
    if (magic != TAnimationTemp::ver_0_flag && magic != TAnimationTemp::ver_1_flag) return refuse(path.c_str(), "(template)");
    out.pingpong = r.readBool();
    // The older format has no loop byte, so nothing may be read for it; such templates count as
    // looping.
    out.loop = magic == TAnimationTemp::ver_1_flag ? r.readBool() : true;
    const unsigned int count = r.readULong();
    if (r.eof()) return refuse(path.c_str(), "(template)");
    // Each frame takes at least six bytes; a larger count is corrupt.
    if ((unsigned long)count * 6 > r.remaining()) return refuse(path.c_str(), "(template)");
    out.frames.reserve(count);
    for (unsigned int i = 0; i < count; ++i) {
        TAnimationTemp::Frame fr;
        fr.time = r.readULong();
        fr.name = r.readString();
        if (r.eof()) return refuse(path.c_str(), "(template)");
        // Adds up the frame times as they are read; frames of 100, 150 and 50 give 300.
        out.allTime += fr.time;
        out.frames.push_back(fr);
    }
    return true;
}

int CMapManager::getUniqueId()
{
    // One counter for the whole process, starting at 0; the value is returned before it is raised,
    // so the calls give 0, 1, 2 and so on.
    static int s_uniqueId = 0;
    return s_uniqueId++;
}

// ---- path search ----

bool CMapManager::findPath(int x1, int y1, int x2, int y2, bool direct, std::vector<int>& out)
{
    // Works on the grid last given to m_route by setCurrentGrid, as do the queries below, so the
    // answers include dynamic blocks switched on since the map was loaded.
    return m_route.findPath(x1, y1, x2, y2, direct, out);
}

bool CMapManager::isBlock(int x, int y) { return m_route.isBlock(x, y); }

bool CMapManager::firstBlock(int x1, int y1, int x2, int y2, int& x, int& y)
{
    return m_route.firstBlock(x1, y1, x2, y2, x, y);
}

bool CMapManager::firstNotBlock(int x1, int y1, int x2, int y2, int& x, int& y)
{
    return m_route.firstNotBlock(x1, y1, x2, y2, x, y);
}

bool CMapManager::lastNotBlock(int x1, int y1, int x2, int y2, int& x, int& y)
{
    return m_route.lastNotBlock(x1, y1, x2, y2, x, y);
}
