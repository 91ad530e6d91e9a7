#include "cli/sync_batches.h"

#include <errno.h>

#include <utility>

void SyncBatches::Add(std::vector<Pending>* written) {
  std::unique_lock<std::mutex> hold(batchLock_);
  const auto full = [this] { return batch_.size() >= batchLimit_; };
  // A full batch is committed by whoever finds it so while no commit
  // runs; else the commit that runs takes it on before it ends.
  while (full()) {
    CommitWhile(&hold, full);
    if (full()) batchRoom_.wait(hold);
  }
  for (Pending& pending : *written) batch_.push_back(std::move(pending));
  written->clear();
  CommitWhile(&hold, full);
}

void SyncBatches::CommitEarly() {
  std::unique_lock<std::mutex> hold(batchLock_);
  bool once = true;
  CommitWhile(&hold, [&] { return std::exchange(once, false) && !batch_.empty(); });
}

template <typename Wanted>
void SyncBatches::CommitWhile(std::unique_lock<std::mutex>* hold, Wanted wanted) {
  if (committing_ || !wanted()) return;
  do {
    committing_ = true;
    std::vector<Pending> full;
    full.swap(batch_);
    batchRoom_.notify_all();
    hold->unlock();
    Commit(&full);
    hold->lock();
    committing_ = false;
    batchRoom_.notify_all();
  } while (batch_.size() >= batchLimit_);
}

void SyncBatches::KeepForSync(uint64_t device, const platform::Handle& handle) {
  const std::lock_guard<std::mutex> hold(syncDescriptorsLock_);
  std::vector<platform::Handle>& kept = syncDescriptors_[device];
  // Room for both at once, so that a handle kept never moves: a sync that
  // runs meanwhile uses it unlocked.
  kept.reserve(2);
  if (kept.size() < 2) kept.push_back(platform::Duplicate(handle));
}

int SyncBatches::SyncDevice(uint64_t device) {
  std::vector<const platform::Handle*> handles;
  {
    const std::lock_guard<std::mutex> hold(syncDescriptorsLock_);
    for (const platform::Handle& handle : syncDescriptors_[device]) handles.push_back(&handle);
  }
  int error = EBADF;
  for (const platform::Handle* handle : handles) {
    if (handle->valid() && (error = platform::SyncFileSystem(*handle)) != EBADF) break;
  }
  return error;
}

void SyncBatches::Commit(std::vector<Pending>* batch) {
  std::vector<std::pair<uint64_t, FileResult>> results;
  std::map<uint64_t, int> synced;  // device: errno of its sync
  for (const Pending& pending : *batch) {
    const uint64_t device = pending.to->identity.device;
    if (synced.count(device) > 0) continue;
    int error = SyncDevice(device);
    // A descriptor that cannot be synced (none could be kept): the
    // file's own.
    if (error == EBADF) error = platform::SyncFileSystem(pending.staged.file);
    synced[device] = error;
  }
  for (Pending& pending : *batch) {
    const int error = synced[pending.to->identity.device];
    platform::WriteOutcome written;
    if (error != 0) {
      platform::DiscardStagedFile(&pending.staged);
      written = {platform::WriteResult::kFailed, error};
    } else {
      written = platform::NameStagedFile(&pending.staged, pending.to->handle, pending.name.c_str(),
                                         pending.rules);
    }
    results.emplace_back(pending.serial, named_(pending, written));
  }
  batch->clear();
  report_.Tell(&results);
}

int SyncBatches::SyncNames() {
  int first = 0;
  for (const auto& [device, kept] : syncDescriptors_) {
    // Only the output folder kept, opened only to be searched: nothing
    // was written on this file system.
    const int error = SyncDevice(device);
    if (error != 0 && error != EBADF && first == 0) first = error;
  }
  return first;
}
