#ifndef TARVEX_MAP_BINDINGS_H
#define TARVEX_MAP_BINDINGS_H

// Hand-written parts of the map manager bindings.

struct lua_State;

namespace engine2d {
namespace bind {

// CMapManager:saveDynBlock(name, blocks): checks self and the name and that
// no fourth argument is given; the blocks table is read by the manager, and
// one the file cannot hold (CMapManager::readScriptDynBlocks) is a script
// error, with nothing written; so is a save that writes nothing (a name
// leading out of the map folder, a folder or file that cannot be made).
int mapSaveDynBlock(lua_State* L);

} // namespace bind
} // namespace engine2d

#endif
