// The update archive's entry-name check: whatever the bytes, an accepted
// name joined to the target folder stays inside it and names the same place
// after lexical normalisation, and the check's output is accepted again
// unchanged.
// fuzz-sources: game/Classes/update/CUpdateArchive.cpp game/Classes/update/CUpdateArchiveZip.cpp game/Classes/update/CUpdateArchiveJournal.cpp game/Classes/update/CUpdateArchiveMoves.cpp game/Classes/update/CUpdateArchiveOwner.cpp game/Classes/update/CUpdateArchiveZipFile.cpp game/Classes/base/CLimits.cpp game/Classes/file/SiblingPath.cpp game/Classes/util/MD5Sum.cpp
// fuzz-links: engine2d PkgConfig::MINIZIP

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "CUpdateArchive.h"

namespace {

#define CHECK(cond) do { if (!(cond)) { fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); abort(); } } while (0)

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    std::string relative;
    bool folder = false;
    if (!CUpdateArchive::checkEntryName(name, &relative, &folder))
    {
        return 0;
    }

    CHECK(!relative.empty());
    CHECK(relative.size() <= CUpdateArchive::kMaxNameLength);
    CHECK(relative[0] != '/');
    CHECK(relative[relative.size() - 1] != '/');
    CHECK(relative.find('\\') == std::string::npos);
    CHECK(relative.find(':') == std::string::npos);
    for (unsigned char c : relative)
    {
        CHECK(c >= 0x20 && c != 0x7F);
    }
    char last = name[name.size() - 1];
    CHECK(folder == (last == '/' || last == '\\'));

    // Inside the target, and nothing for normalisation to fold away.
    const std::string base = "/target/dir";
    std::filesystem::path joined = std::filesystem::path(base + "/" + relative);
    std::string normal = joined.lexically_normal().generic_string();
    CHECK(normal == base + "/" + relative);
    CHECK(normal.compare(0, base.size() + 1, base + "/") == 0);
    CHECK(!std::filesystem::path(relative).is_absolute());

    std::string again;
    bool againFolder = true;
    CHECK(CUpdateArchive::checkEntryName(relative, &again, &againFolder));
    CHECK(again == relative);
    CHECK(!againFolder);
    return 0;
}
