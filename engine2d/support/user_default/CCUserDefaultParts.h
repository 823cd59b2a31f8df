#ifndef ENGINE2D_USER_DEFAULT_PARTS_H
#define ENGINE2D_USER_DEFAULT_PARTS_H

// What the files of CCUserDefault share: the bounded reader
// (CCUserDefaultReader.cpp), the damaged copies kept aside
// (CCUserDefaultDamagedCopies.cpp) and the writer (CCUserDefaultWriter.cpp);
// CCUserDefault.cpp holds the settings interface and the document in memory.
// Not for use outside the class.

#include <string>

#include <libxml/tree.h>

#include "CCPlatformMacros.h"

NS_CC_BEGIN

namespace user_default {

// printf into a string of whatever length the text needs.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Reads the settings file within the reader's bounds (see there): whole,
// the document only when the file parses without a fault, else NULL and the
// fault in *why; otherwise what recovery mode makes of it. *unreadable
// (when given) tells a fault of the disk (open, fstat or read failing): the
// file may be whole, and is neither moved aside nor written over.
xmlDocPtr readFile(const std::string& path, bool whole, std::string* why, bool* unreadable = NULL);

// Renames the file to "PATH.bad-N" and keeps the copies bounded; the new
// name, or "" with the reason in *why.
std::string moveAside(const std::string& path, std::string* why);

// Saves the document through a temporary file beside path.
bool saveDocument(xmlDocPtr doc, const std::string& path);

// The same for the first file, made only where none is: false with errno
// EEXIST (and no log line) when one appeared since the caller looked.
bool createDocument(xmlDocPtr doc, const std::string& path);

} // namespace user_default

NS_CC_END

#endif
