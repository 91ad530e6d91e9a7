// The walk runs on the calling thread and hands each file it finds to a
// queue of bounded length (JobQueue); workers take them from it, read and
// seal or open each, and write the result as an unnamed file in its folder
// (see StageFileAt), made when it is first needed (DestinationFolders). The
// written files wait in a batch for one sync before they are named
// (SyncBatches). What the run tells comes out in the order of the walk
// (OrderedReport), and the descriptors it may hold are shared out before it
// starts (ShareDescriptors).

#include "cli/folder_run.h"

#include <errno.h>
#include <string.h>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/descriptor_budget.h"
#include "cli/destination_folders.h"
#include "cli/job_queue.h"
#include "cli/operations.h"
#include "cli/ordered_report.h"
#include "cli/refusals.h"
#include "cli/shown_name.h"
#include "cli/sync_batches.h"
#include "cli/walk.h"
#include "platform/error_text.h"
#include "platform/file_writer.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace {

// The shares of a run under the limit of open descriptors, raised first as
// far as the process may raise it towards what the run would use.
DescriptorShares SharesFor(const RunOptions& options) {
  const unsigned asked = options.jobs > 0 ? options.jobs : platform::AvailableProcessors();
  return ShareDescriptors(platform::RaiseOpenFileLimit(DescriptorsWanted(asked)), asked);
}

class Run {
 public:
  Run(Action action, const std::optional<std::string>& out, const RunOptions& options,
      RunReport* report, FolderRunResult* result)
      : action_(action),
        options_(options),
        result_(*result),
        ordered_(report, result),
        shares_(SharesFor(options)),
        workers_(shares_.workers),
        queue_(kQueuedPerWorker * workers_),
        folders_(out),
        batches_(
            shares_.batch,
            [this](const Pending& pending, const platform::WriteOutcome& written) {
              return Named(pending.to.get(),
                           WriteOutcomeOf(written, pending.destination, pending.count,
                                          refusal::kLinkInOutput),
                           pending.source);
            },
            &ordered_) {}

  void Go(const std::vector<std::string>& paths) {
    const std::shared_ptr<DestinationFolder>& out = folders_.out();
    if (out) {
      // Made at once when missing, so that the walk knows it from the
      // start: results that it made in a folder being walked are then
      // never taken up as sources. Should nothing be written, it goes again.
      std::string reason;
      DestinationFolder* failed = nullptr;
      if (folders_.Open(out.get(), true, &reason, &failed) == nullptr) {
        result_.fatal = Shown(out->path) + ": " + reason;
        return;
      }
      batches_.KeepForSync(out->identity.device, out->handle, true);  // open to the end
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
      result_.fatal = "cannot start a worker: " + std::string(platform::ErrorText(EAGAIN));
      Finish();
      return;
    }
    uint64_t serial = 0;
    Chunk chunk;
    std::vector<std::pair<uint64_t, FileResult>> refused;
    const std::function<bool()> stop = [] { return Stopping(); };
    const std::function<void()> nudge = [this] { batches_.CommitEarly(); };
    const auto handOn = [&] {
      ordered_.Found(chunk.size() + refused.size(), false);
      ordered_.Tell(&refused);
      ordered_.WaitForRoom(serial, nudge, stop);
      if (!chunk.empty()) (void)queue_.Push(std::move(chunk));
      chunk.clear();
    };
    const std::function<void(Job &&)> take = [&](Job&& job) {
      const uint64_t number = serial++;
      if (!job.problem.empty()) {
        refused.emplace_back(number,
                             FileResult::Refused(Shown(job.SourcePath()),
                                                 Shown(job.SourcePath()) + ": " + job.problem));
      } else {
        chunk.emplace_back(number, std::move(job));
      }
      if (chunk.size() + refused.size() >= shares_.chunk) handOn();
    };
    // Out of descriptors, or so short of them that a folder more would
    // starve the workers, the walk hands on what it holds and waits until
    // every file handed on is done and told, their descriptors closed.
    const std::function<void(bool)> relieve = [&](bool failed) {
      if (!failed && !shares_.scarce) return;
      handOn();
      batches_.CommitNow();
      ordered_.WaitForRoom(serial + kWindow, nudge, stop);
    };
    const bool walked = WalkFiles(paths, out, options_.followLinks, stop, take, relieve);
    handOn();
    result_.walkStopped = !walked && platform::StopSignal() != 0;
    ordered_.Found(0, true);
    queue_.Close();
    for (std::thread& thread : threads) thread.join();
    batches_.CommitRest();  // the workers are done
    ordered_.Flush();
    if (const int error = batches_.SyncNames(); error != 0 && result_.fatal.empty()) {
      result_.fatal = Shown(out->path) + ": the results may not all be on the disk: " +
                      std::string(platform::ErrorText(error));
    }
    Finish();
  }

 private:
  static bool Stopping() { return platform::StopSignal() != 0; }

  // How often a file, or a folder of the walk, is tried while the run is
  // out of descriptors, each time after giving back what it can.
  static constexpr int kTries = 4;

  void Work() {
    Chunk chunk;
    std::vector<std::pair<uint64_t, FileResult>> results;
    std::vector<Pending> written;
    while (queue_.Pop(&chunk)) {
      for (auto& [serial, job] : chunk) {
        // Between files only: the file in hand is finished, whole, first.
        if (Stopping()) {
          queue_.Cancel();
          break;
        }
        try {
          // Out of descriptors (a very low limit): the written files waiting
          // for the sync give theirs back, and the file is tried again.
          for (int attempt = 1; !Do(serial, job, &results, &written, attempt == kTries);
               ++attempt) {
            GiveBackDescriptors(&results, &written);
          }
        } catch (const std::exception&) {  // memory ran out: this file is refused
          results.emplace_back(serial, FileResult::Refused(Shown(job.SourcePath()),
                                                           Shown(job.SourcePath()) + ": " +
                                                               platform::ErrorText(ENOMEM)));
        }
      }
      chunk.clear();  // lets go of its folders
      ordered_.Tell(&results);
      if (!written.empty()) batches_.Add(&written);
      if (ordered_.Waiting() > kMostWaiting) batches_.CommitEarly();
    }
  }

  // The written files of this worker and of the batch are synced and named,
  // which closes their descriptors, and what it holds is told.
  void GiveBackDescriptors(std::vector<std::pair<uint64_t, FileResult>>* results,
                           std::vector<Pending>* written) {
    ordered_.Tell(results);
    if (!written->empty()) batches_.Add(written);
    batches_.CommitNow();
  }

  // Does |job|: what came of it goes to |results|, or, for a file written and
  // waiting for the sync, to |written|. False, with nothing told and nothing
  // left behind, when it ran out of descriptors (EMFILE) and |lastTry| is
  // not set: it is to be tried again.
  bool Do(uint64_t serial, const Job& job, std::vector<std::pair<uint64_t, FileResult>>* results,
          std::vector<Pending>* written, bool lastTry) {
    const auto outOfDescriptors = [lastTry](const platform::SourceRead& read) {
      return !lastTry && read.result == platform::SourceResult::kFailed && read.error == EMFILE;
    };
    const std::string source = job.SourcePath();
    const platform::Handle& folder = job.from ? job.from->handle : kNoFolder;
    if (!job.to) {  // verify: nothing is written
      Bytes unused;
      uintmax_t count = 0;
      platform::SourceRead read;
      auto refused =
          MakeResult(action_, folder, job.name, job.followLink, source, &unused, &count, &read);
      if (refused && outOfDescriptors(read)) return false;
      results->emplace_back(
          serial, refused ? ResultOf(*refused, source) : FileResult::Done(Shown(source), count));
      return true;
    }
    const std::string destination = job.DestinationPath();
    DestinationFolder& to = *job.to;
    DestinationFolders::Begin(&to);
    std::string reason;
    DestinationFolder* failed = nullptr;
    if (options_.skipExisting) {
      // Resuming: a result already there is kept and costs no read at all.
      const platform::Handle* there = folders_.Open(&to, false, &reason, &failed);
      // A folder or a link there is no result: it goes on to be refused.
      if (there != nullptr &&
          platform::KindOf(*there, job.destinationName) == platform::NameKind::kOther) {
        DestinationFolders::End(&to, false);
        results->emplace_back(serial, FileResult::Skipped(Shown(source), Skip::kExists));
        return true;
      }
    }
    Bytes bytes;
    uintmax_t count = 0;
    platform::SourceRead read;
    if (auto refused =
            MakeResult(action_, folder, job.name, job.followLink, source, &bytes, &count, &read)) {
      DestinationFolders::End(&to, false);
      if (outOfDescriptors(read)) return false;
      results->emplace_back(serial, ResultOf(*refused, source));
      return true;
    }
    // Only now, for a file that is not refused, are its folders made; and
    // should it be refused after all, those made for it go again.
    int error = 0;
    const platform::Handle* into = folders_.Open(&to, true, &reason, &failed, &error);
    if (into == nullptr) {
      DestinationFolders::End(&to, false);
      if (error == EMFILE && !lastTry) {
        DestinationFolders::RemoveMadeFolders(failed->parent.get());
        return false;
      }
      results->emplace_back(serial,
                            FileResult::Refused(Shown(source), Shown(failed->path) + ": " + reason +
                                                                   " (for " + Shown(source) + ")"));
      DestinationFolders::RemoveMadeFolders(failed->parent.get());
      return true;
    }
    const std::string& name = job.destinationName;
    if (name.empty() || name == "." || name == "..") {
      DestinationFolders::End(&to, false);
      results->emplace_back(serial, FileResult::Refused(Shown(source), Shown(destination) + ": " +
                                                                           refusal::kIsFolder));
      DestinationFolders::RemoveMadeFolders(&to);
      return true;
    }
    // Inside the output folder every result is a whole new file: a device
    // found there is no destination (it would take the bytes as a link
    // would), and nothing is written in place, which a kill could tear.
    platform::WriteRules rules = RulesFor(options_, read);
    rules.devices = false;
    rules.inPlace = false;
    rules.sizeSignalIgnored = true;  // the command ignores SIGXFSZ from its start
    platform::StagedFile staged =
        platform::StageFileAt(*into, name.c_str(), bytes.data(), bytes.size(), rules);
    if (!staged.file.valid()) {  // written on its own, or refused
      if (!lastTry && staged.outcome.result == platform::WriteResult::kFailed &&
          staged.outcome.error == EMFILE) {
        DestinationFolders::End(&to, false);
        DestinationFolders::RemoveMadeFolders(&to);
        return false;
      }
      if (staged.outcome.result == platform::WriteResult::kWritten) {
        batches_.KeepForSync(to.identity.device, *into);
      }
      results->emplace_back(
          serial,
          Named(&to, WriteOutcomeOf(staged.outcome, destination, count, refusal::kLinkInOutput),
                source));
      return true;
    }
    batches_.KeepForSync(to.identity.device, staged.file);
    written->push_back({serial, job.to, name, std::move(staged), rules, count, std::move(source),
                        std::move(destination)});
    return true;
  }

  // The end of a write in |to|: told, counted in its folders, and those
  // that the run made for it removed when it failed.
  FileResult Named(DestinationFolder* to, const Outcome& written, const std::string& source) {
    Outcome outcome = written;
    if (!outcome.done && options_.skipExisting && outcome.exists) {
      outcome.skipped = true;
    }
    if (outcome.done) wrote_ = true;
    DestinationFolders::End(to, outcome.done);
    if (!outcome.done && !outcome.skipped) DestinationFolders::RemoveMadeFolders(to);
    return ResultOf(outcome, source);
  }

  // Ends the run: when nothing was written, removes the output folder, and
  // the folders above it, that the run made, those that are empty.
  void Finish() {
    if (!wrote_) folders_.RemoveMadeOutput();
  }

  const Action action_;
  const RunOptions options_;
  FolderRunResult& result_;
  OrderedReport ordered_;
  const DescriptorShares shares_;
  const unsigned workers_;
  JobQueue queue_;
  DestinationFolders folders_;
  SyncBatches batches_;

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
