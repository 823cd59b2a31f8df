#ifndef TARVEX_TEST_ZIP_BUILDER_H
#define TARVEX_TEST_ZIP_BUILDER_H

#include <string>
#include <vector>

// Builds zip archives for tests with minizip's writer: files, folders and
// symbolic links under any name (unsafe ones included), stored or deflated.
class ZipBuilder
{
public:
    // A file entry; stored entries keep their bytes verbatim in the archive,
    // so a test can find and damage them.
    ZipBuilder& file(const std::string& name, const std::string& data, bool stored = false);
    // A folder entry; the name should end with "/".
    ZipBuilder& folder(const std::string& name);
    // A symbolic link entry made on a Unix host, pointing at target.
    ZipBuilder& symlink(const std::string& name, const std::string& target);

    // Writes the archive; throws std::runtime_error when minizip fails.
    void writeTo(const std::string& path) const;
    // The archive's bytes (written through a temporary file).
    std::string bytes() const;

private:
    struct Entry
    {
        std::string name;
        std::string data;
        bool stored;
        unsigned long externalAttributes;
        unsigned long versionMadeBy;
    };
    std::vector<Entry> m_entries;
};

#endif
