// A stand-in for the C library's fsync, in the one test program that links
// fsync_recorder.cpp: it passes every call on and, while a test records,
// notes each sync and what the destination under watch held at that moment.

#ifndef ENCRYPTION_TESTS_FSYNC_RECORDER_H_
#define ENCRYPTION_TESTS_FSYNC_RECORDER_H_

#include <atomic>
#include <string>
#include <vector>

#include "bytes.h"

// One fsync: whether its descriptor was a folder, and what the watched
// destination held.
struct SyncRecord {
  bool folder;
  Bytes destination;
};

// While true, every fsync of the process is appended to syncs, in order.
extern std::atomic<bool> recording;
extern std::string watched;  // the destination whose bytes each record takes
extern std::vector<SyncRecord> syncs;

#endif  // ENCRYPTION_TESTS_FSYNC_RECORDER_H_
