#ifndef ENGINE2D_GAME_BINDINGS_H
#define ENGINE2D_GAME_BINDINGS_H

// Hand-written parts of the game service bindings.

#include <string>

class CReader;
struct lua_State;

namespace engine2d {
namespace bind {

// text with every "\" turned into "/"; the script's own string is untouched.
// "" for NULL.
std::string uniformPathCopy(const char* text);

// Renames a file; NULL names do nothing.
void renameFile(const char* from, const char* to);

// CFileSystem:fileExist(path): true when something is at the path, false
// when nothing is; a Lua error naming the path and the fault when it cannot
// be looked at (EIO, EACCES on a folder above it, ...): that is no answer.
int fileSystemFileExist(lua_State* L);

// The two-result form of CReader::readString: reads into a buffer that lives
// until the next call and points *text at it.
bool readerReadString(CReader* reader, const char** text);

} // namespace bind
} // namespace engine2d

#endif
