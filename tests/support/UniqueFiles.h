#ifndef TARVEX_TEST_UNIQUE_FILES_H
#define TARVEX_TEST_UNIQUE_FILES_H

#include <algorithm>
#include <string>
#include <vector>

#include <dirent.h>

#include "CCFileOpen.h"

// The names of the temporary files (ccCreateUniqueFile's) in a folder, sorted:
// a finished write leaves none.
inline std::vector<std::string> uniqueTemporaryFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (struct dirent* entry = readdir(dir)) {
        if (engine2d::ccIsUniqueFileName(entry->d_name)) {
            names.push_back(entry->d_name);
        }
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

#endif
