// The walk runs on the calling thread and hands each file it finds to a
// queue of bounded length; workers take them from it, read and seal or open
// each, and write the result as an unnamed file in its folder (see
// StageFileAt). The written files wait in a batch: when it is full, and at
// the end, the file systems they are on are synced once, and only then are
// the files given their names. A last sync at the end makes the names
// durable. So every destination is complete or absent at any instant, a
// power loss included, an old one is replaced only by a file whose bytes
// are on the disk, and a run that reports success has all its results on
// the disk, for two syncs per batch in place of one or two per file.
//
// What the run tells comes out in the order of the walk, whatever order
// the workers finish in, so that a run tells the same with one worker as
// with many.

#include "cli/folder_run.h"

#include <errno.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/operations.h"
#include "cli/text.h"
#include "cli/walk.h"
#include "platform/posix/file_writer.h"
#include "platform/posix/folders.h"
#include "platform/posix/process.h"

namespace {

// The walk hands its files on in chunks, and each worker takes a chunk at a
// time and tells what came of it at once: one hand-over per chunk, not per
// file.
constexpr size_t kLargestChunk = 32;
// Chunks waiting in the queue, per worker: enough to keep every worker busy
// while the walk lists a folder, few enough to keep few folders open.
constexpr size_t kQueuedPerWorker = 2;
// The most written files that wait for one sync, each holding a descriptor.
constexpr size_t kLargestBatch = 4096;
// The most results that may wait to be told behind one not yet told (a
// file that waits for the sync, or one slow to read): past it, the batch
// is committed early. The walk hands on no file further ahead of the first
// not yet told than kWindow, so that what waits stays bounded however many
// files there are.
constexpr size_t kMostWaiting = 4096;
constexpr uint64_t kWindow = 4 * kLargestBatch + kMostWaiting;
// Descriptors kept for what is not the run's: the standard streams, the
// library, the key file.
constexpr size_t kOthersDescriptors = 64;

// How a run shares the descriptors it may have open.
struct Shares {
  unsigned workers;
  size_t chunk;  // files handed on at a time
  size_t batch;
};

// Each written file waits with its own descriptor and its folder's open, in
// at most two batches; each worker holds a chunk of written files and the
// folders of a chunk; each queued job may hold a source folder and a
// destination folder open; the walk holds one of each per level. Where the
// limit is low, fewer workers share it, and the batches are smaller.
Shares ShareDescriptors(unsigned asked) {
  const auto perWorkerFor = [](size_t chunk) { return 3 * chunk + 2 * chunk * kQueuedPerWorker; };
  const size_t walk = 2 * (kDeepestFolder + 2);
  const size_t smallestBatches = 4 * 16;
  const size_t wanted =
      kOthersDescriptors + walk + 4 * kLargestBatch + perWorkerFor(kLargestChunk) * asked;
  const size_t limit = platform::RaiseOpenFileLimit(wanted);
  const size_t budget = limit > kOthersDescriptors ? limit - kOthersDescriptors : 0;
  // Under a very low limit, smaller chunks hold fewer folders open.
  size_t chunk = kLargestChunk;
  while (chunk > 1 && walk + smallestBatches + perWorkerFor(chunk) > budget) chunk /= 2;
  const size_t perWorker = perWorkerFor(chunk);
  const size_t most = budget > walk + smallestBatches + perWorker
                          ? (budget - walk - smallestBatches) / perWorker
                          : 1;
  Shares shares;
  shares.chunk = chunk;
  shares.workers = static_cast<unsigned>(std::min<size_t>(asked, most));
  const size_t used = walk + perWorker * shares.workers;
  shares.batch = std::clamp<size_t>(budget > used ? (budget - used) / 4 : 1, 1, kLargestBatch);
  return shares;
}

// What one file came to, to be told in the walk's order.
struct Told {
  enum Kind { kDone, kSkipped, kRefused } kind;
  std::string text;  // the source's path for kDone and kSkipped, the message for kRefused
  uintmax_t bytes = 0;
  Refusal why = Refusal::kOther;
};

Told FromOutcome(const Outcome& outcome, const std::string& source) {
  if (outcome.done) return {Told::kDone, Shown(source), outcome.bytes};
  if (outcome.skipped) return {Told::kSkipped, Shown(source)};
  return {Told::kRefused, outcome.message, 0,
          outcome.doesNotOpen ? Refusal::kDoesNotOpen : Refusal::kOther};
}

// Tells the report what each file came to, in the order of their serial
// numbers, and counts them.
class InOrder {
 public:
  InOrder(RunReport* report, FolderRunResult* result) : report_(*report), result_(*result) {}

  void Found(size_t more, bool finished) {
    const std::lock_guard<std::mutex> hold(lock_);
    result_.found += more;
    report_.Found(result_.found, finished);
  }

  void Tell(std::vector<std::pair<uint64_t, Told>>* told) {
    if (told->empty()) return;
    const std::lock_guard<std::mutex> hold(lock_);
    for (auto& [serial, what] : *told) waiting_.emplace(serial, std::move(what));
    told->clear();
    const uint64_t before = next_;
    while (!waiting_.empty() && waiting_.begin()->first == next_) {
      Emit(waiting_.begin()->second);
      waiting_.erase(waiting_.begin());
      ++next_;
    }
    if (next_ != before) moved_.notify_all();
  }

  // How many results wait behind one not yet told.
  size_t Waiting() {
    const std::lock_guard<std::mutex> hold(lock_);
    return waiting_.size();
  }

  // Waits until the file |serial| is at most kWindow ahead of the first not
  // yet told, asking |nudge| to move things on whenever a wait goes on for a
  // while, and |stop| whether to give up.
  void WaitForRoom(uint64_t serial, const std::function<void()>& nudge,
                   const std::function<bool()>& stop) {
    std::unique_lock<std::mutex> hold(lock_);
    while (serial > next_ + kWindow && !stop()) {
      if (!moved_.wait_for(hold, std::chrono::milliseconds(100),
                           [&] { return serial <= next_ + kWindow; })) {
        hold.unlock();
        nudge();
        hold.lock();
      }
    }
  }

  // Tells what waits behind files that will not be told (a stop signal
  // came before they were done).
  void Flush() {
    const std::lock_guard<std::mutex> hold(lock_);
    for (const auto& [serial, told] : waiting_) Emit(told);
    waiting_.clear();
  }

 private:
  void Emit(const Told& told) {
    switch (told.kind) {
      case Told::kDone:
        ++result_.done;
        result_.bytes += told.bytes;
        report_.Done(told.text, told.bytes);
        break;
      case Told::kSkipped:
        ++result_.skipped;
        report_.Skipped(told.text);
        break;
      case Told::kRefused:
        ++result_.refused;
        report_.Refused(told.text, told.why);
        break;
    }
  }

  std::mutex lock_;
  std::condition_variable moved_;  // next_ has moved on
  RunReport& report_;
  FolderRunResult& result_;
  uint64_t next_ = 0;
  std::map<uint64_t, Told> waiting_;
};

using Chunk = std::vector<std::pair<uint64_t, Job>>;  // jobs and their serial numbers

// The walk's files on their way to the workers.
class JobQueue {
 public:
  explicit JobQueue(size_t capacity) : capacity_(capacity) {}

  // Waits for room; false when the queue was cancelled.
  bool Push(Chunk&& chunk) {
    std::unique_lock<std::mutex> hold(lock_);
    roomy_.wait(hold, [this] { return cancelled_ || jobs_.size() < capacity_; });
    if (cancelled_) return false;
    jobs_.push_back(std::move(chunk));
    filled_.notify_one();
    return true;
  }

  // Waits for a chunk; false when there will be none.
  bool Pop(Chunk* job) {
    std::unique_lock<std::mutex> hold(lock_);
    filled_.wait(hold, [this] { return cancelled_ || closed_ || !jobs_.empty(); });
    if (cancelled_ || jobs_.empty()) return false;
    *job = std::move(jobs_.front());
    jobs_.pop_front();
    roomy_.notify_one();
    return true;
  }

  // No more jobs will come.
  void Close() {
    const std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    filled_.notify_all();
  }

  // The jobs still queued are dropped, and no more are taken.
  void Cancel() {
    const std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
    jobs_.clear();  // their folders close now
    filled_.notify_all();
    roomy_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable filled_, roomy_;
  std::deque<Chunk> jobs_;
  size_t capacity_;
  bool closed_ = false;
  bool cancelled_ = false;
};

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

class Run {
 public:
  Run(Action action, const std::optional<std::string>& out, const RunOptions& options,
      RunReport* report, FolderRunResult* result)
      : action_(action),
        options_(options),
        result_(*result),
        told_(report, result),
        shares_(
            ShareDescriptors(options.jobs > 0 ? options.jobs : platform::AvailableProcessors())),
        workers_(shares_.workers),
        queue_(kQueuedPerWorker * workers_),
        batchLimit_(shares_.batch) {
    if (out) {
      out_ = std::make_shared<DestinationFolder>();
      out_->name = *out;
      out_->path = *out;
    }
  }

  void Go(const std::vector<std::string>& paths) {
    if (out_) {
      // Made at once when missing, so that the walk knows it from the
      // start: results that it made in a folder being walked are then
      // never taken up as sources. Should nothing be written, it goes again.
      std::string reason;
      DestinationFolder* failed = nullptr;
      if (Open(out_.get(), true, &reason, &failed) == nullptr) {
        result_.fatal = Shown(out_->path) + ": " + reason;
        return;
      }
      Remember(out_->identity.device, out_->handle.get());
    }
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < workers_; ++i) {
      try {
        threads.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;  // as many as the system lets start
      }
    }
    if (threads.empty()) {
      result_.fatal = "cannot start a worker: " + std::string(strerror(EAGAIN));
      Finish();
      return;
    }
    uint64_t serial = 0;
    Chunk chunk;
    std::vector<std::pair<uint64_t, Told>> refused;
    const std::function<bool()> stop = [] { return Stopping(); };
    const std::function<void()> nudge = [this] { CommitEarly(); };
    const auto handOn = [&] {
      told_.Found(chunk.size() + refused.size(), false);
      told_.Tell(&refused);
      told_.WaitForRoom(serial, nudge, stop);
      if (!chunk.empty()) (void)queue_.Push(std::move(chunk));
      chunk.clear();
    };
    const std::function<void(Job &&)> take = [&](Job&& job) {
      const uint64_t number = serial++;
      if (!job.problem.empty()) {
        refused.emplace_back(number,
                             Told{Told::kRefused, Shown(job.SourcePath()) + ": " + job.problem});
      } else {
        chunk.emplace_back(number, std::move(job));
      }
      if (chunk.size() + refused.size() >= shares_.chunk) handOn();
    };
    const bool walked = WalkFiles(paths, out_, options_.followLinks, stop, take);
    handOn();
    result_.walkStopped = !walked && platform::StopSignal() != 0;
    told_.Found(0, true);
    queue_.Close();
    for (std::thread& thread : threads) thread.join();
    Commit(&batch_);  // the workers are done: no lock is needed
    told_.Flush();
    SyncNames();
    Finish();
  }

 private:
  static bool Stopping() { return platform::StopSignal() != 0; }

  void Work() {
    Chunk chunk;
    std::vector<std::pair<uint64_t, Told>> told;
    std::vector<Pending> written;
    while (queue_.Pop(&chunk)) {
      for (auto& [serial, job] : chunk) {
        // Between files only: the file in hand is finished, whole, first.
        if (Stopping()) {
          queue_.Cancel();
          break;
        }
        try {
          Do(serial, job, &told, &written);
        } catch (const std::exception&) {  // memory ran out: this file is refused
          told.emplace_back(
              serial, Told{Told::kRefused, Shown(job.SourcePath()) + ": " + strerror(ENOMEM)});
        }
      }
      chunk.clear();  // lets go of its folders
      told_.Tell(&told);
      if (!written.empty()) Add(&written);
      if (told_.Waiting() > kMostWaiting) CommitEarly();
    }
  }

  // Does |job|: what came of it goes to |told|, or, for a file written and
  // waiting for the sync, to |written|.
  void Do(uint64_t serial, const Job& job, std::vector<std::pair<uint64_t, Told>>* told,
          std::vector<Pending>* written) {
    const std::string source = job.SourcePath();
    const platform::Handle& folder = job.from ? job.from->handle : kNoFolder;
    if (!job.to) {  // verify: nothing is written
      Bytes unused;
      uintmax_t count = 0;
      platform::SourceRead read;
      auto refused =
          MakeResult(action_, folder, job.name, job.followLink, source, &unused, &count, &read);
      told->emplace_back(serial, refused ? FromOutcome(*refused, source)
                                         : Told{Told::kDone, Shown(source), count});
      return;
    }
    const std::string destination = job.DestinationPath();
    DestinationFolder& to = *job.to;
    Begin(&to);
    std::string reason;
    DestinationFolder* failed = nullptr;
    if (options_.skipExisting) {
      // Resuming: a result already there is kept and costs no read at all.
      const platform::Handle* there = Open(&to, false, &reason, &failed);
      // A folder or a link there is no result: it goes on to be refused.
      if (there != nullptr &&
          platform::KindOf(*there, job.destinationName) == platform::NameKind::kOther) {
        End(&to, false);
        told->emplace_back(serial, Told{Told::kSkipped, Shown(source)});
        return;
      }
    }
    Bytes bytes;
    uintmax_t count = 0;
    platform::SourceRead read;
    if (auto refused =
            MakeResult(action_, folder, job.name, job.followLink, source, &bytes, &count, &read)) {
      End(&to, false);
      told->emplace_back(serial, FromOutcome(*refused, source));
      return;
    }
    // Only now, for a file that is not refused, are its folders made; and
    // should it be refused after all, those made for it go again.
    const platform::Handle* into = Open(&to, true, &reason, &failed);
    if (into == nullptr) {
      End(&to, false);
      told->emplace_back(serial, Told{Told::kRefused, Shown(failed->path) + ": " + reason +
                                                          " (for " + Shown(source) + ")"});
      RemoveMadeFolders(failed->parent.get());
      return;
    }
    const std::string& name = job.destinationName;
    if (name.empty() || name == "." || name == "..") {
      End(&to, false);
      told->emplace_back(serial, Told{Told::kRefused, Shown(destination) + ": is a folder"});
      RemoveMadeFolders(&to);
      return;
    }
    // Inside the output folder every result is a whole new file: a device
    // found there is no destination (it would take the bytes as a link
    // would), and nothing is written in place, which a kill could tear.
    platform::WriteRules rules = RulesFor(options_, read);
    rules.devices = false;
    rules.inPlace = false;
    platform::StagedFile staged =
        platform::StageFileAt(into->get(), name.c_str(), bytes.data(), bytes.size(), rules);
    if (staged.fd < 0) {  // written on its own, or refused
      if (staged.outcome.result == platform::WriteResult::kWritten) {
        Remember(to.identity.device, into->get());
      }
      told->emplace_back(
          serial,
          Named(&to, WriteOutcomeOf(staged.outcome, destination, count, kLinkInOutput), source));
      return;
    }
    Remember(to.identity.device, staged.fd);
    written->push_back(
        {serial, job.to, name, staged, rules, count, std::move(source), std::move(destination)});
  }

  // Puts a written file in the batch; the worker that fills the batch
  // commits it, while the others go on filling the next. A batch that
  // fills while one is being committed waits for it, so that at most two
  // batches hold descriptors.
  void Add(std::vector<Pending>* written) {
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

  // Commits the batch before it is full: too many results wait to be told
  // behind its files, or the walk has waited for them a while.
  void CommitEarly() {
    std::unique_lock<std::mutex> hold(batchLock_);
    bool once = true;
    CommitWhile(&hold, [&] { return std::exchange(once, false) && !batch_.empty(); });
  }

  // Commits the batch when |wanted| says so and no other commit runs, and
  // then again for as long as the batch is full: a batch that filled while
  // a commit ran, and whose filler left it to that commit, is never left
  // waiting. With |*hold| on batchLock_.
  template <typename Wanted>
  void CommitWhile(std::unique_lock<std::mutex>* hold, Wanted wanted) {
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

  // Keeps descriptors on the file system |device|, for its syncs, which
  // tell the write errors that came since the descriptor was opened: the
  // output folder's, opened before anything was written, and the first
  // file that the run wrote there (a folder opened only to be searched
  // cannot be synced); the last sync then reaches every file system that
  // took results.
  void Remember(uint64_t device, int fd) {
    const std::lock_guard<std::mutex> hold(namesLock_);
    std::vector<platform::Handle>& kept = names_[device];
    if (kept.size() < 2) kept.push_back(platform::Duplicate(fd));
  }

  // Syncs |device| through the first descriptor kept on it that may be
  // synced; EBADF when none may.
  int SyncDevice(uint64_t device) {
    std::vector<int> fds;
    {
      const std::lock_guard<std::mutex> hold(namesLock_);
      for (const platform::Handle& handle : names_[device]) fds.push_back(handle.get());
    }
    int error = EBADF;
    for (const int fd : fds) {
      if (fd >= 0 && (error = platform::SyncFileSystem(fd)) != EBADF) break;
    }
    return error;
  }

  // The end of a write in |to|: told, counted in its folders, and those
  // that the run made for it removed when it failed.
  Told Named(DestinationFolder* to, const Outcome& written, const std::string& source) {
    Outcome outcome = written;
    if (!outcome.done && options_.skipExisting && outcome.exists) {
      outcome.skipped = true;
    }
    if (outcome.done) wrote_ = true;
    End(to, outcome.done);
    if (!outcome.done && !outcome.skipped) RemoveMadeFolders(to);
    return FromOutcome(outcome, source);
  }

  // Syncs the file systems of a batch, then names its files. One commit
  // runs at a time.
  void Commit(std::vector<Pending>* batch) {
    std::vector<std::pair<uint64_t, Told>> told;
    std::map<uint64_t, int> synced;  // device: errno of its sync
    for (const Pending& pending : *batch) {
      const uint64_t device = pending.to->identity.device;
      if (synced.count(device) > 0) continue;
      int error = SyncDevice(device);
      // A descriptor that cannot be synced (none could be kept): the
      // file's own.
      if (error == EBADF) error = platform::SyncFileSystem(pending.staged.fd);
      synced[device] = error;
    }
    for (Pending& pending : *batch) {
      const int error = synced[pending.to->identity.device];
      platform::WriteOutcome written;
      if (error != 0) {
        platform::DiscardStagedFile(&pending.staged);
        written = {platform::WriteResult::kFailed, error};
      } else {
        written = platform::NameStagedFile(&pending.staged, pending.to->handle.get(),
                                           pending.name.c_str(), pending.rules);
      }
      told.emplace_back(pending.serial, Named(pending.to.get(),
                                              WriteOutcomeOf(written, pending.destination,
                                                             pending.count, kLinkInOutput),
                                              pending.source));
    }
    batch->clear();
    told_.Tell(&told);
  }

  // The last sync: the names given last, and the folders made, on the disk.
  void SyncNames() {
    for (const auto& [device, kept] : names_) {
      // Only the output folder kept, opened only to be searched: nothing
      // was written on this file system.
      const int error = SyncDevice(device);
      if (error != 0 && error != EBADF && result_.fatal.empty()) {
        result_.fatal = Shown(out_->path) +
                        ": the results may not all be on the disk: " + std::string(strerror(error));
      }
    }
  }

  // A write in |to| begins: none of its folders may be removed meanwhile.
  // Counted before the folder is opened, so that a removal that looks
  // after the count leaves it be, and one that looked before has closed
  // the handle that the opening then finds closed (see RemoveMadeFolders).
  void Begin(DestinationFolder* to) {
    for (DestinationFolder* at = to; at != nullptr; at = at->parent.get()) ++at->busy;
  }

  void End(DestinationFolder* to, bool written) {
    for (DestinationFolder* at = to; at != nullptr; at = at->parent.get()) {
      if (written) at->holds = true;
      --at->busy;
    }
  }

  // The handle of |folder|, opened (with |create|, made) when it is not
  // yet; or null, with the folder that failed and why (no reason when it
  // is merely missing and not to be made).
  //
  // Each folder is opened under its own lock, one lock held at a time: the
  // parent's handle stays open without its lock, as the write counted in
  // it (Begin) keeps it from being removed.
  const platform::Handle* Open(DestinationFolder* folder, bool create, std::string* reason,
                               DestinationFolder** failed) {
    reason->clear();
    {
      const std::lock_guard<std::mutex> hold(folder->lock);
      if (folder->handle.valid()) return &folder->handle;
    }
    const platform::Handle* parent = nullptr;
    if (folder->parent != nullptr) {
      parent = Open(folder->parent.get(), create, reason, failed);
      if (parent == nullptr) return nullptr;
    }
    const std::lock_guard<std::mutex> hold(folder->lock);
    if (folder->handle.valid()) return &folder->handle;  // opened meanwhile
    *failed = folder;
    if (parent == nullptr) {
      // The output folder itself: a path named on the command line.
      const int error = platform::OpenFolderPath(folder->name, create, &folder->handle,
                                                 create ? &madeOutput_ : nullptr);
      if (error != 0) {
        if (error == ENOTDIR) *reason = "is not a folder";
        if (error != ENOTDIR && (create || error != ENOENT)) {
          *reason = std::string("cannot make the folder: ") + strerror(error);
        }
        return nullptr;
      }
    } else {
      const platform::FolderOpening opening =
          platform::OpenFolderAt(*parent, folder->name, create, &folder->handle);
      switch (opening.problem) {
        case platform::FolderProblem::kNone:
          break;
        case platform::FolderProblem::kMissing:
          return nullptr;
        case platform::FolderProblem::kLink:
          *reason = kLinkInOutput;
          return nullptr;
        case platform::FolderProblem::kNotFolder:
          *reason = "is not a folder";
          return nullptr;
        case platform::FolderProblem::kFailed:
          *reason = std::string("cannot make the folder: ") + strerror(opening.error);
          return nullptr;
      }
      // Only a folder made by this very opening is ours to remove: one
      // found again may have been made meanwhile by someone else.
      folder->made = opening.made;
    }
    (void)platform::IdentityOf(folder->handle, &folder->identity);
    return &folder->handle;
  }

  // Removes the empty folders that the run made on the way down to |folder|,
  // deepest first, up to the first that holds anything, is in use, or was
  // there before; never the output folder itself.
  void RemoveMadeFolders(DestinationFolder* folder) {
    for (DestinationFolder* at = folder; at != nullptr && at->parent != nullptr;
         at = at->parent.get()) {
      const std::lock_guard<std::mutex> hold(at->lock);
      if (!at->made || at->busy > 0 || at->holds || !at->handle.valid()) return;
      const std::lock_guard<std::mutex> holdParent(at->parent->lock);
      if (!at->parent->handle.valid() ||
          !platform::RemoveEmptyFolderAt(at->parent->handle, at->name, at->identity)) {
        return;
      }
      at->made = false;
      at->handle.Reset();
    }
  }

  // Ends the run: when nothing was written, removes the output folder, and
  // the folders above it, that the run made, those that are empty.
  void Finish() {
    if (!out_ || wrote_) return;
    out_->handle.Reset();
    for (auto made = madeOutput_.rbegin(); made != madeOutput_.rend(); ++made) {
      if (!platform::RemoveMadeFolder(*made)) break;
    }
  }

  const Action action_;
  const RunOptions options_;
  FolderRunResult& result_;
  InOrder told_;
  const Shares shares_;
  const unsigned workers_;
  JobQueue queue_;
  std::shared_ptr<DestinationFolder> out_;
  std::vector<platform::MadeFolder> madeOutput_;  // the output folder and those above it

  std::mutex batchLock_;  // guards the two members below
  std::condition_variable batchRoom_;
  std::vector<Pending> batch_;
  bool committing_ = false;
  const size_t batchLimit_;
  std::mutex namesLock_;                                     // guards names_
  std::map<uint64_t, std::vector<platform::Handle>> names_;  // per file system

  std::atomic<bool> wrote_{false};  // a result has been written
};

}  // namespace

FolderRunResult RunFolders(Action action, const std::vector<std::string>& paths,
                           const std::optional<std::string>& out, const RunOptions& options,
                           RunReport* report) {
  FolderRunResult result;
  Run run(action, out, options, report, &result);
  run.Go(paths);
  return result;
}
