// The settings file's writer: a whole file or none at the real name.

#include "CCUserDefault.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CCCommon.h"
#include "CCFileOpen.h"
#include "CCFileUtils.h"
#include "CCFileWrite.h"
#include "CCUserDefaultParts.h"

NS_CC_BEGIN

namespace user_default {

// Saves through a temporary file, so a failed write never leaves a
// half-written settings file behind.
namespace {

bool writeDocument(xmlDocPtr doc, const std::string& path, bool replace)
{
    // The text is made in memory and written with every step checked:
    // libxml2's own file output does not report every failed write.
    xmlChar* text = NULL;
    int length = 0;
    xmlDocDumpMemory(doc, &text, &length);
    if (text == NULL || length < 0) {
        xmlFree(text);
        return false;
    }
    // Never a file the reader would refuse: the last one written stays.
    if ((size_t)length > CCUserDefault::kMaxFileBytes) {
        CCLog("CCUserDefault: the settings take %d bytes, more than the %zu a file may hold; %s keeps its last "
              "version", length, CCUserDefault::kMaxFileBytes, path.c_str());
        xmlFree(text);
        return false;
    }
    // A file of its own beside the real one, under a name no other process
    // or thread holds: two launches flushing at once each write whole files,
    // and the real name always holds one of them whole. Every call is
    // checked; the real file is replaced only by a whole, synced copy.
    const char* step = "write";
    const bool ok = (replace ? ccSaveFileWhole(path, path + ".tmp", text, (size_t)length, 0666, -1, &step)
                             : ccCreateFileWhole(path, path + ".tmp", text, (size_t)length, 0666, &step)) == 0;
    if (!ok && !(errno == EEXIST && !replace)) {
        CCLog("CCUserDefault: cannot write %s (%s): %s", path.c_str(), step, strerror(errno));
    }
    const int fault = errno;
    xmlFree(text);
    errno = fault;
    return ok;
}

} // namespace

bool saveDocument(xmlDocPtr doc, const std::string& path)
{
    return writeDocument(doc, path, true);
}

bool createDocument(xmlDocPtr doc, const std::string& path)
{
    return writeDocument(doc, path, false);
}

} // namespace user_default

NS_CC_END
