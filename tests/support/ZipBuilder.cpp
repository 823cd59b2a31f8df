/*
 * Collects archive entries in memory and turns them into a zip only on request. The adding calls
 * append to one list and return the builder so they can be chained; writing walks that list in
 * order without changing it, so one builder can write repeatedly. Names are not checked, and
 * duplicates stay separate entries.
 */
#include "ZipBuilder.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "TempDir.h"

ZipBuilder& ZipBuilder::file(const std::string& name, const std::string& data, bool stored)
{
    m_entries.push_back(Entry{name, data, stored, (unsigned long)(S_IFREG | 0644) << 16, 0});
    return *this;
}

ZipBuilder& ZipBuilder::folder(const std::string& name)
{
    // The mode sits in the high 16 bits; 0x10 is the DOS directory attribute, for readers that go
    // by the low byte.
    m_entries.push_back(Entry{name, "", true, ((unsigned long)(S_IFDIR | 0755) << 16) | 0x10, 0});
    return *this;
}

ZipBuilder& ZipBuilder::symlink(const std::string& name, const std::string& target)
{
    // "Version made by" 3 (Unix) in the high byte tells readers to take the
    // file type from the high half of the external attributes.
    m_entries.push_back(Entry{name, target, true, (unsigned long)(S_IFLNK | 0777) << 16, 3u << 8 | 30});
    return *this;
}

void ZipBuilder::writeTo(const std::string& path) const
{
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zip) throw std::runtime_error("zipOpen64 failed for " + path);
    for (const Entry& e : m_entries) {
        zip_fileinfo info = {};
        info.external_fa = e.externalAttributes;
        // Method 0 stores the bytes as they are; negative window bits give raw deflate without a
        // zlib header, as zip requires.
        int rc = zipOpenNewFileInZip4_64(zip, e.name.c_str(), &info, NULL, 0, NULL, 0, NULL,
                                         e.stored ? 0 : Z_DEFLATED, e.stored ? 0 : Z_DEFAULT_COMPRESSION,
                                         0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, NULL, 0,
                                         e.versionMadeBy, 0, 0);
        if (rc != ZIP_OK) throw std::runtime_error("zipOpenNewFileInZip failed for " + e.name);
        // An empty entry skips the write but still gets its header.
        if (!e.data.empty() && zipWriteInFileInZip(zip, e.data.data(), (unsigned)e.data.size()) != ZIP_OK) {
            throw std::runtime_error("zipWriteInFileInZip failed for " + e.name);
        }
        zipCloseFileInZip(zip);
    }
    // Closing writes the central directory, without which readers find no entries.
    if (zipClose(zip, NULL) != ZIP_OK) throw std::runtime_error("zipClose failed");
}

std::string ZipBuilder::bytes() const
{
    TempDir dir;
    std::string path = dir.file("archive.zip");
    writeTo(path);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // The text is copied out before dir's destructor deletes the archive.
    return ss.str();
}
