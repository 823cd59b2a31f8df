/*
 * Answers path lookups from m_map and logs them in m_asked, while download requests are just
 * stored in m_tasks and nothing is fetched. A test fills m_map first and reads the two lists
 * afterwards.
 */
#ifndef TARVEX_TEST_RECORDING_FILE_SYSTEM_H
#define TARVEX_TEST_RECORDING_FILE_SYSTEM_H

#include <map>
#include <string>
#include <vector>

#include "CCFileSystemInterface.h"

// A file-system hook that maps paths from a table (unknown paths pass
// through unchanged) and records every call.
class RecordingFileSystem : public engine2d::CCFileSystemInterface
{
public:
    struct DownTask
    {
        int type;
        std::string url;
        std::string path;
        int handler;
    };

    const char* getRealFilePath(const char* path) override
    {
        // A null path is logged as "(null)" but looked up as "", so without an entry for "" it
        // comes back null.
        m_asked.push_back(path ? path : "(null)");
        auto it = m_map.find(path ? path : "");
        if (it == m_map.end()) {
            return path;
        }
        // Points into the map's own string, so it holds until that entry is changed or erased.
        return it->second.c_str();
    }
    void addDownTask(int type, const char* url, const char* path, int handler) override
    {
        m_tasks.push_back(DownTask{type, url ? url : "", path ? path : "", handler});
    }

    virtual ~RecordingFileSystem() {}

    std::map<std::string, std::string> m_map;
    std::vector<std::string> m_asked;
    std::vector<DownTask> m_tasks;
};

#endif
