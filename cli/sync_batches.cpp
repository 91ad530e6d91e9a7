#include "cli/sync_batches.h"

#include <errno.h>

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace {

// Files named at a time by one thread: enough that taking a slice costs
// little beside naming it, few enough that every worker gets some.
constexpr size_t kNamingSlice = 32;

// The slices of |batch| in the order they are to be named: each of files
// in one folder, and the folders taking turns, so that threads naming at
// once mostly name in different folders, where they do not wait for each
// other's hold on the folder.
std::vector<std::pair<size_t, size_t>> Slices(const std::vector<Pending>& batch) {
  std::vector<std::vector<std::pair<size_t, size_t>>> perFolder;
  std::map<const DestinationFolder*, size_t> folders;  // its index in perFolder
  for (size_t begin = 0; begin < batch.size();) {
    const DestinationFolder* folder = batch[begin].to.get();
    size_t end = begin + 1;
    while (end < batch.size() && end - begin < kNamingSlice && batch[end].to.get() == folder) ++end;
    const auto [at, fresh] = folders.emplace(folder, perFolder.size());
    if (fresh) perFolder.emplace_back();
    perFolder[at->second].emplace_back(begin, end);
    begin = end;
  }
  std::vector<std::pair<size_t, size_t>> slices;
  for (size_t round = 0; slices.size() < batch.size(); ++round) {
    const size_t before = slices.size();
    for (const auto& ofFolder : perFolder) {
      if (round < ofFolder.size()) slices.push_back(ofFolder[round]);
    }
    if (slices.size() == before) break;  // every slice taken
  }
  return slices;
}

}  // namespace

void SyncBatches::Add(std::vector<Pending>* written) {
  std::unique_lock<std::mutex> hold(batchLock_);
  const auto full = [this] { return batch_.size() >= batchLimit_; };
  // A full batch is committed by whoever finds it so while no commit
  // runs; else the commit that runs takes it on before it ends.
  while (full()) {
    CommitWhile(&hold, full);
    if (!full()) break;
    // The commit that runs may be naming: its files are named sooner,
    // and the batch makes room sooner, with help.
    const uint64_t namings = namings_;
    hold.unlock();
    HelpName();
    hold.lock();
    if (full() && namings == namings_) batchRoom_.wait(hold);
  }
  for (Pending& pending : *written) batch_.push_back(std::move(pending));
  written->clear();
  CommitWhile(&hold, full);
  hold.unlock();
  HelpName();
}

void SyncBatches::CommitEarly() {
  std::unique_lock<std::mutex> hold(batchLock_);
  bool once = true;
  CommitWhile(&hold, [&] { return std::exchange(once, false) && !batch_.empty(); });
}

void SyncBatches::CommitNow() {
  std::unique_lock<std::mutex> hold(batchLock_);
  while (committing_) {
    const uint64_t namings = namings_;
    hold.unlock();
    HelpName();
    hold.lock();
    if (committing_ && namings == namings_) batchRoom_.wait(hold);
  }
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

void SyncBatches::KeepForSync(uint64_t device, const platform::Handle& handle, bool lasting) {
  const std::lock_guard<std::mutex> hold(syncDescriptorsLock_);
  Kept& kept = syncDescriptors_[device];
  if (kept.answered || kept.copies.size() + (kept.lasting != nullptr ? 1 : 0) >= 2) return;
  if (lasting && kept.lasting == nullptr && kept.copies.empty()) {
    kept.lasting = &handle;
    return;
  }
  // Room for both at once, so that a handle kept never moves: a sync that
  // runs meanwhile uses it unlocked.
  kept.copies.reserve(2);
  kept.copies.push_back(platform::Duplicate(handle));
}

int SyncBatches::SyncDevice(uint64_t device) {
  std::vector<const platform::Handle*> handles;
  {
    const std::lock_guard<std::mutex> hold(syncDescriptorsLock_);
    const Kept& kept = syncDescriptors_[device];
    if (kept.lasting != nullptr) handles.push_back(kept.lasting);
    for (const platform::Handle& handle : kept.copies) handles.push_back(&handle);
  }
  int error = EBADF;
  size_t answered = 0;
  for (; answered < handles.size(); ++answered) {
    const platform::Handle& handle = *handles[answered];
    if (handle.valid() && (error = platform::SyncFileSystem(handle)) != EBADF) break;
  }
  if (answered == 0 && error != EBADF) {
    // The first answers, and will: the others' descriptors go back, which
    // a run under a low limit has a use for.
    const std::lock_guard<std::mutex> hold(syncDescriptorsLock_);
    Kept& kept = syncDescriptors_[device];
    kept.answered = true;
    for (size_t i = kept.lasting != nullptr ? 0 : 1; i < kept.copies.size(); ++i) {
      kept.copies[i].Reset();
    }
  }
  return error;
}

void SyncBatches::Commit(std::vector<Pending>* batch) {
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
  // Every file of the batch was written before the sync began, so each
  // may now be named, in any order and by any thread.
  std::vector<std::pair<size_t, size_t>> slices = Slices(*batch);
  {
    const std::lock_guard<std::mutex> hold(namingLock_);
    naming_.swap(*batch);
    namingSynced_.swap(synced);
    slices_.swap(slices);
    nextSlice_ = 0;
  }
  {
    // Workers waiting for room in the next batch help with this one.
    const std::lock_guard<std::mutex> hold(batchLock_);
    ++namings_;
    batchRoom_.notify_all();
  }
  HelpName();
  std::unique_lock<std::mutex> hold(namingLock_);
  namingDone_.wait(hold, [this] { return namers_ == 0; });
  naming_.clear();
  namingSynced_.clear();
  slices_.clear();
  nextSlice_ = 0;
}

void SyncBatches::HelpName() {
  while (NameSlice()) {
  }
}

bool SyncBatches::NameSlice() {
  size_t begin = 0, end = 0;
  {
    const std::lock_guard<std::mutex> hold(namingLock_);
    if (nextSlice_ >= slices_.size()) return false;
    std::tie(begin, end) = slices_[nextSlice_++];
    ++namers_;
  }
  // Counted out however the slice ends, so that the commit that waits for
  // it never waits for a thread that has thrown.
  struct Done {
    SyncBatches& batches;
    ~Done() {
      const std::lock_guard<std::mutex> hold(batches.namingLock_);
      if (--batches.namers_ == 0) batches.namingDone_.notify_all();
    }
  } done{*this};
  std::vector<std::pair<uint64_t, FileResult>> results;
  results.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    Pending& pending = naming_[i];
    const int error = namingSynced_.at(pending.to->identity.device);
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
  report_.Tell(&results);
  return true;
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
