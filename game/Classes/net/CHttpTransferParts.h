#ifndef GAME_NET_CHTTPTRANSFERPARTS_H
#define GAME_NET_CHTTPTRANSFERPARTS_H

// What the files of CHttpTransfer share: the size probe and the transfer on
// libcurl (CHttpTransfer.cpp), and the file a download writes with its
// side file (CHttpTransferFile.cpp). Not for use outside the class.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "CHttpTransfer.h"
#include "CResumeValidator.h"

namespace http_transfer {

// What a HEAD request tells about the remote file.
struct Probe
{
    long long total;            // -1 when unknown
    long code;                  // the HTTP status, 0 without an answer
    CURLcode rc;
    std::string failure;        // why the request failed, for the log
    CResponseValidators validators;
};

Probe probe(const std::string& url, const std::atomic<bool>* abort);
void logProbeFailure(const std::string& url, const Probe& p);

struct Sink
{
    FILE* file;
    CHttpTransfer::Download* state;
    bool resume;
    bool writeFailed;
    uint64_t limit;     // the whole file, resumed bytes included
    uint64_t written;   // by this transfer
    bool tooLarge;
    // Resumable downloads: the URL and the file's path (its side file
    // records both with the validator), the validator of the bytes already
    // there (sent as If-Range), and the validators of the answer being
    // written.
    std::string url;
    std::string path;
    CResumeValidator remembered;
    CResponseValidators answer;
    bool validatorSettled;
    bool changed;       // the answer continues another version of the file
    // A download written from scratch: a second descriptor of its
    // temporary file, open (and the file so locked) until it is renamed.
    int tempFd;
    // The length the answer announced (Content-Length); -1 when none.
    long long announced;
};

size_t writeToFile(char* data, size_t size, size_t count, void* userp);

enum TransferOutcome
{
    kTransferDone,
    kTransferHttpError,
    kTransferBroken,
    kTransferRangeIgnored,
    kTransferTooLarge
};

TransferOutcome transfer(const std::string& url, Sink& sink, long* code, std::string* failure);

} // namespace http_transfer

#endif
