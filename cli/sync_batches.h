// The written files of a run, waiting in batches for the sync that makes
// their bytes durable before they are named. When a batch is full, and at
// the end, the file systems its files are on are synced once, and only then
// are the files given their names; a last sync at the end makes the names
// durable. So every destination is complete or absent at any instant, a
// power loss included, an old one is replaced only by a file whose bytes
// are on the disk, and a run that reports success has all its results on
// the disk, for two syncs per batch in place of one or two per file.

#ifndef ENCRYPTION_CLI_SYNC_BATCHES_H_
#define ENCRYPTION_CLI_SYNC_BATCHES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "cli/ordered_report.h"
#include "cli/walk.h"
#include "platform/file_writer.h"
#include "platform/folders.h"

// A result written and waiting for the sync before it is named.
struct Pending {
  uint64_t serial;
  std::shared_ptr<DestinationFolder> to;
  std::string name;
  platform::StagedFile staged;
  platform::WriteRules rules;
  uintmax_t count;
  std::string source;  // the paths as shown
  std::string destination;
};

class SyncBatches {
 public:
  // What came of naming |pending|, or of its sync failing (|written|), as
  // the run tells it.
  using Named =
      std::function<FileResult(const Pending& pending, const platform::WriteOutcome& written)>;

  // Batches of at most |limit| files; what comes of each file goes through
  // |named| to |report|.
  SyncBatches(size_t limit, Named named, OrderedReport* report)
      : batchLimit_(limit), named_(std::move(named)), report_(*report) {}

  // Puts written files in the batch, and leaves |written| empty; the worker
  // that fills the batch commits it, while the others go on filling the
  // next. A batch that fills while one is being committed waits for it, so
  // that at most two batches hold descriptors.
  void Add(std::vector<Pending>* written);

  // Commits the batch before it is full: too many results wait to be told
  // behind its files, or the walk has waited for them a while.
  void CommitEarly();

  // Commits the batch now, whatever it holds, once a commit that runs has
  // ended: for a run out of descriptors, which the written files hold.
  void CommitNow();

  // Commits what is left in the batch, once no worker adds to it.
  void CommitRest() { Commit(&batch_); }

  // Names files of the batch that is being named, a slice at a time, while
  // any is left: a worker with nothing else to do shares the naming, which
  // costs a system call or two a file, rather than wait for one thread to
  // name a whole batch.
  void HelpName();

  // Keeps descriptors on the file system |device|, for its syncs, which
  // tell the write errors that came since the descriptor was opened: the
  // output folder's, opened before anything was written, and the first
  // file that the run wrote there (a folder opened only to be searched
  // cannot be synced); the last sync then reaches every file system that
  // took results. A copy of |handle| is kept, or with |lasting|, |handle|
  // itself, which stays open until the last sync. Once a sync through the
  // first kept has worked, the others are closed, and no more are kept.
  void KeepForSync(uint64_t device, const platform::Handle& handle, bool lasting = false);

  // The last sync, once every batch is committed: the names given last, and
  // the folders made, on the disk. The first error of a sync, or 0.
  int SyncNames();

 private:
  // Commits the batch when |wanted| says so and no other commit runs, and
  // then again for as long as the batch is full: a batch that filled while
  // a commit ran, and whose filler left it to that commit, is never left
  // waiting. With |*hold| on batchLock_.
  template <typename Wanted>
  void CommitWhile(std::unique_lock<std::mutex>* hold, Wanted wanted);

  // Syncs |device| through the first descriptor kept on it that may be
  // synced; EBADF when none may.
  int SyncDevice(uint64_t device);

  // Syncs the file systems of a batch, then names its files, with the help
  // of whoever calls HelpName meanwhile; returns once all are named. One
  // commit runs at a time.
  void Commit(std::vector<Pending>* batch);

  // Names the next slice of naming_, if any is left; false when none was.
  bool NameSlice();

  std::mutex batchLock_;  // guards the three members below
  std::condition_variable batchRoom_;
  std::vector<Pending> batch_;
  bool committing_ = false;
  uint64_t namings_ = 0;  // batches whose naming has begun
  const size_t batchLimit_;
  const Named named_;
  OrderedReport& report_;
  std::mutex namingLock_;  // guards the five members below
  std::condition_variable namingDone_;
  // The batch being named, its sync done, in slices (first and past the
  // last file) of which those from nextSlice_ on are still to be taken,
  // while namers_ threads name others. A slice taken is named outside the
  // lock; the batch itself changes only when no slice is left to take and
  // none is being named.
  std::vector<Pending> naming_;
  std::map<uint64_t, int> namingSynced_;  // device: errno of the batch's sync
  std::vector<std::pair<size_t, size_t>> slices_;
  size_t nextSlice_ = 0;
  unsigned namers_ = 0;
  // The descriptors kept on one file system.
  struct Kept {
    const platform::Handle* lasting = nullptr;  // kept as it is, not copied
    std::vector<platform::Handle> copies;
    bool answered = false;  // a sync through the first has worked
  };
  std::mutex syncDescriptorsLock_;            // guards syncDescriptors_
  std::map<uint64_t, Kept> syncDescriptors_;  // per file system
};

#endif  // ENCRYPTION_CLI_SYNC_BATCHES_H_
