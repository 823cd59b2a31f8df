#ifndef ENGINE2D_GAME_BINDINGS_H
#define ENGINE2D_GAME_BINDINGS_H

// Hand-written parts of the game service bindings.

#include <string>

class CReader;

namespace engine2d {
namespace bind {

// text with every "\" turned into "/"; the script's own string is untouched.
// "" for NULL.
std::string uniformPathCopy(const char* text);

// Renames a file; NULL names do nothing.
void renameFile(const char* from, const char* to);

// The two-result form of CReader::readString: reads into a buffer that lives
// until the next call and points *text at it.
bool readerReadString(CReader* reader, const char** text);

} // namespace bind
} // namespace engine2d

#endif
