// How a run over many files shares out the descriptors it may have open:
// how many workers, how many files each takes at a time, and how many
// written files wait for one sync. A run that asks for more descriptors
// than the system gives would fail file after file with EMFILE; so the
// shares are worked out before anything is opened, from the limit alone.

#ifndef ENCRYPTION_CLI_DESCRIPTOR_BUDGET_H_
#define ENCRYPTION_CLI_DESCRIPTOR_BUDGET_H_

#include <cstddef>

// The walk hands its files on in chunks, and each worker takes a chunk at a
// time and tells what came of it at once: one hand-over per chunk, not per
// file.
inline constexpr size_t kLargestChunk = 32;
// Chunks waiting in the queue, per worker: enough to keep every worker busy
// while the walk lists a folder, few enough to keep few folders open.
inline constexpr size_t kQueuedPerWorker = 2;
// The most written files that wait for one sync, each holding a descriptor.
inline constexpr size_t kLargestBatch = 4096;
// Descriptors kept for what is not the run's: the standard streams, the
// library, the key file.
inline constexpr size_t kOthersDescriptors = 64;

struct DescriptorShares {
  unsigned workers;
  size_t chunk;  // files handed on at a time
  size_t batch;  // written files that wait for one sync
  // The limit leaves nothing beside what is kept for others: the walk
  // enters no folder until the files before it are done, so that the
  // folders it holds leave the worker room.
  bool scarce;
};

// The descriptors that a run of |workers| workers would use with the
// largest chunks and batches: what to ask the system for.
size_t DescriptorsWanted(unsigned workers);

// The shares of a run that asks for |workers| workers (at least one) under
// a limit of |limit| open descriptors. At least one worker, a chunk of one
// file and a batch of one, however low the limit.
DescriptorShares ShareDescriptors(size_t limit, unsigned workers);

#endif  // ENCRYPTION_CLI_DESCRIPTOR_BUDGET_H_
