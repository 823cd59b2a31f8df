#ifndef TARVEX_CMAPMANAGER_H
#define TARVEX_CMAPMANAGER_H

#include <map>
#include <string>
#include <vector>

#include "GridRoute.h"

struct lua_State;
#include "MapRecords.h"

// Loads the resource files of game maps ("data/map/<name>/index.*"), keeps
// them by name and serves them to the scripts. The last map loaded
// successfully is the current one: its walkability grid is what the path
// search and the dynamic blocks work on.
class CMapManager
{
public:
    static CMapManager* getInstance();
    bool init();

    bool loadMap(std::string name);
    bool loadMapInfo(std::string name);
    bool loadBackground(std::string name);
    bool loadMask(std::string name);
    bool loadAnimation(std::string name);
    bool loadBlock(std::string name);
    bool loadDynBlock(std::string name);

    void unloadMap(std::string name);
    void unloadMapInfo(std::string name);
    void unloadBackground(std::string name);
    void unloadMask(std::string name);
    void unloadAnimation(std::string name);
    void unloadBlock(std::string name);
    void unloadDynBlock(std::string name);

    void addDynBlock(unsigned short id);
    void removeDynBlock(unsigned short id);
    // Writes the blocks to the map's saved "index.dbk" below the writable
    // directory (savedDynBlockPath), never to the map's shipped files; false
    // when the file cannot be written, the name leads out of the map folder
    // or a block has more cells than the file's 16-bit count holds (nothing
    // is written then; a saved file stays as it was). Blocks without cells
    // are left out: the file format has no way to hold them. loadDynBlock
    // reads the saved file when there is one.
    bool saveDynBlock(std::string name, const TDynBlocks& blocks);
    // The same from the script table at stack position index of the Lua
    // host's state (readScriptDynBlocks); a table the file cannot hold is
    // logged and saves nothing.
    void saveDynBlock(std::string name, int index);
    // Reads a script table of blocks: block id -> flat list x1, y1, value1,
    // x2, ... (a missing element counts as 0; numbers are cut toward zero;
    // keys that are not numbers and values that are not tables are
    // skipped). False, with the reason in why, for what the file cannot
    // hold as given: an id, x or y outside 0..65535, a value outside 0..255,
    // an element that is neither a number nor missing, a block of more than
    // 65535 cells, two keys that cut to the same id. Leaves the stack as it
    // found it; raises no error of its own.
    static bool readScriptDynBlocks(lua_State* L, int index, TDynBlocks& out, char* why, size_t whySize);

    // Script entry points: the manager is argument 1 (any userdata); each
    // pushes one table (or nil) and returns 1, or returns nothing when called
    // with too few arguments.
    static int getDynBlockInfo_tolua(lua_State* L);
    static int getBackgroundInfo_tolua(lua_State* L);
    static int getAnimationInfo_tolua(lua_State* L);
    static int getMaskInfo_tolua(lua_State* L);
    static int loadAnimTemp_tolua(lua_State* L);
    static int findPath_tolua(lua_State* L);

    // Diagnostic: adds a sample label and rich text to the scene node held in
    // the script global "g_scene" (nothing when there is none).
    void test();

    // Records of a loaded map, or NULL.
    const TMapInfo* mapInfo(const std::string& name) const;
    const TBackground* background(const std::string& name) const;
    const TMask* mask(const std::string& name) const;
    const TAnimation* animation(const std::string& name) const;
    const TBlock* block(const std::string& name) const;
    const TDynBlocks* dynBlocks(const std::string& name) const;

    // Reads an animation template; false when the file cannot be read, has
    // another magic or ends before its frames do.
    bool loadAnimTemp(std::string path, TAnimationTemp& out);

    static int getUniqueId();

    // Path search on the current grid (see GridRoute).
    bool findPath(int x1, int y1, int x2, int y2, bool direct, std::vector<int>& out);
    bool isBlock(int x, int y);
    bool firstBlock(int x1, int y1, int x2, int y2, int& x, int& y);
    bool firstNotBlock(int x1, int y1, int x2, int y2, int& x, int& y);
    bool lastNotBlock(int x1, int y1, int x2, int y2, int& x, int& y);

    const std::string& currentMapName() const { return m_strCurMap; }
    const std::string& mapRoot() const { return m_strMapRoot; }
    // "data/map/" + name + "/"
    std::string mapFolder(const std::string& name) const;
    // The writable directory + mapFolder(name) + "index.dbk"; "" for a name
    // that is absolute or has a ".." part.
    std::string savedDynBlockPath(const std::string& name) const;

private:
    CMapManager();
    void setCurrentGrid(TBlock* block);
    std::string filePath(const std::string& name, const char* file) const;

    std::string m_strMapRoot;
    std::map<std::string, TMapInfo> m_mapInfos;
    std::map<std::string, TBackground> m_backgrounds;
    std::map<std::string, TAnimation> m_animations;
    std::map<std::string, TMask> m_masks;
    std::map<std::string, TBlock> m_blocks;
    std::map<std::string, TDynBlocks> m_dynBlocks;
    int m_nCurWidth;
    int m_nCurHeight;
    unsigned char* m_pCurCells;
    std::string m_strCurMap;
    GridRoute m_route;
};

#endif
