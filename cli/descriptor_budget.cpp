// Each written file waits with its own descriptor and its folder's open, in
// at most two batches; each worker holds a chunk of written files and the
// folders of a chunk; each queued job may hold a source folder and a
// destination folder open; the walk holds one of each per level. Where the
// limit is low, fewer workers share it, and the batches are smaller.

#include "cli/descriptor_budget.h"

#include <algorithm>

#include "cli/walk.h"

namespace {

// A worker's share with chunks of |chunk| files.
size_t PerWorker(size_t chunk) {
  return 3 * chunk + 2 * chunk * kQueuedPerWorker;
}

// The walk's: a source and a destination folder open at each level it may
// be in, from the folder named down to the deepest, and one level more for
// the folder it refuses there.
constexpr size_t kWalk = 2 * (kDeepestFolder + 2);
// The least that the batches keep: two of them, of 16 files each, with
// their folders.
constexpr size_t kSmallestBatches = 4 * 16;

}  // namespace

size_t DescriptorsWanted(unsigned workers) {
  return kOthersDescriptors + kWalk + 4 * kLargestBatch + PerWorker(kLargestChunk) * workers;
}

DescriptorShares ShareDescriptors(size_t limit, unsigned workers) {
  const size_t budget = limit > kOthersDescriptors ? limit - kOthersDescriptors : 0;
  // Under a very low limit, smaller chunks hold fewer folders open.
  size_t chunk = kLargestChunk;
  while (chunk > 1 && kWalk + kSmallestBatches + PerWorker(chunk) > budget) chunk /= 2;
  const size_t perWorker = PerWorker(chunk);
  const size_t most = budget > kWalk + kSmallestBatches + perWorker
                          ? (budget - kWalk - kSmallestBatches) / perWorker
                          : 1;
  DescriptorShares shares;
  shares.chunk = chunk;
  shares.workers = static_cast<unsigned>(std::min<size_t>(workers, most));
  const size_t used = kWalk + perWorker * shares.workers;
  shares.batch = std::clamp<size_t>(budget > used ? (budget - used) / 4 : 1, 1, kLargestBatch);
  shares.scarce = limit <= kOthersDescriptors;
  return shares;
}
