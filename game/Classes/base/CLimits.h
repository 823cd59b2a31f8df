#ifndef GAME_BASE_CLIMITS_H
#define GAME_BASE_CLIMITS_H

// Bounds on what peers and servers may make the client hold or write. Each
// is a setting read from the environment at the time of use (so a test or a
// player can change it), falling back to its default when unset or not a
// positive whole number.
//
//   TARVEX_HTTP_MAX_BYTES       body of an HTTP reply held in memory (32 MiB)
//   TARVEX_DOWNLOAD_MAX_BYTES   one file downloaded to disk (1 GiB)
//   TARVEX_UPDATE_MAX_BYTES     unpacked size of an update archive (1 GiB)
//   TARVEX_UPDATE_MAX_ENTRIES   entries of an update archive (100000)
//   TARVEX_NET_MAX_UNSENT_BYTES bytes sent to a game server that it has not
//                               taken yet, held by the client (16 MiB)
//   TARVEX_NET_MAX_UNSENT_TOTAL_BYTES  the same, all connections together
//                               (128 MiB)

#include <cstdint>

namespace CLimits
{
const uint64_t kDefaultHttpMaxBytes = 32ull << 20;
const uint64_t kDefaultDownloadMaxBytes = 1ull << 30;
const uint64_t kDefaultUpdateMaxBytes = 1ull << 30;
const uint64_t kDefaultUpdateMaxEntries = 100000;
const uint64_t kDefaultNetMaxUnsentBytes = 16ull << 20;
const uint64_t kDefaultNetMaxUnsentTotalBytes = 128ull << 20;

uint64_t httpMaxBytes();
uint64_t downloadMaxBytes();
uint64_t updateMaxBytes();
uint64_t updateMaxEntries();
uint64_t netMaxUnsentBytes();
uint64_t netMaxUnsentTotalBytes();

// The setting named, or fallback when it is unset or malformed (logged).
uint64_t setting(const char* name, uint64_t fallback);

// Bytes that may still be written below path (its nearest existing folder),
// for an unprivileged writer; UINT64_MAX when the file system cannot tell.
uint64_t freeBytesAt(const char* path);
}

#endif
