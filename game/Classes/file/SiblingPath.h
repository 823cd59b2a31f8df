#ifndef GAME_FILE_SIBLINGPATH_H
#define GAME_FILE_SIBLINGPATH_H

#include <string>

// The path of a file kept beside another one (a partial download, its side
// file): path + suffix in the same folder. When that name would pass the
// folder's name limit although the file's own name fits, the sibling gets a
// shorter name instead: the start of the file's name (cut at a character
// boundary), "~", the MD5 of the whole name, then the suffix. The choice
// depends only on the name and the folder's limit, so the same path always
// gives the same sibling.
std::string siblingPath(const std::string& path, const std::string& suffix);

// The stem of a temporary file beside path for ccCreateUniqueFile: the
// sibling path of the suffix, shortened as above with room for the random
// part the file's name gets.
std::string uniqueSiblingStem(const std::string& path, const std::string& suffix);

#endif
