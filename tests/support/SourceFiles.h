#ifndef TARVEX_TEST_SOURCE_FILES_H
#define TARVEX_TEST_SOURCE_FILES_H

// Files of the checkout itself (the README, the example's assets), for tests
// built with TARVEX_SOURCE_ROOT.

#include <fstream>
#include <sstream>
#include <string>

// The whole file below the checkout; empty when it cannot be read.
inline std::string sourceFile(const std::string& relative)
{
    std::ifstream in(std::string(TARVEX_SOURCE_ROOT) + "/" + relative, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first Lua block of the README (its first game); empty when there is none.
inline std::string readmeFirstGame()
{
    const std::string md = sourceFile("README.md");
    const std::string fence = "```lua\n";
    size_t begin = md.find(fence);
    if (begin == std::string::npos) {
        return std::string();
    }
    begin += fence.size();
    const size_t end = md.find("```", begin);
    return end == std::string::npos ? std::string() : md.substr(begin, end - begin);
}

#endif
