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

#include <algorithm>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "cli/counted.h"
#include "cli/descriptor_budget.h"
#include "cli/destination_folders.h"
#include "cli/extra_files.h"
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
        folders_(out, options.dryRun),
        batches_(
            shares_.batch,
            [this](const Pending& pending, const platform::WriteOutcome& written) {
              return Named(pending.to.get(),
                           WriteOutcomeOf(written, pending.destination, pending.count,
                                          refusal::kLinkInOutput),
                           pending.source, pending.destination, pending.staged.replacing);
            },
            &ordered_) {}

  void Go(const std::vector<std::string>& paths) {
    const std::shared_ptr<DestinationFolder>& out = folders_.out();
    if (out) {
      // Made at once when missing, so that the walk knows it from the
      // start: results that it made in a folder being walked are then
      // never taken up as sources. Should nothing be written, it goes again.
      // A dry run makes nothing: there, a missing output folder is one whose
      // results would all be new.
      std::string reason;
      DestinationFolder* failed = nullptr;
      if (folders_.Open(out.get(), !options_.dryRun, &reason, &failed) != nullptr) {
        // Open to the end: its own handle serves the syncs.
        if (!options_.dryRun) batches_.KeepForSync(out->identity.device, out->handle, true);
      } else if (!options_.dryRun || !reason.empty()) {
        result_.fatal = Shown(out->path) + ": " + reason;
        return;
      }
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
      const std::string shown = Shown(job.SourcePath());
      if (job.kind == JobKind::kExcluded) {
        refused.emplace_back(number, FileResult::Excluded(shown));
      } else if (job.kind == JobKind::kTemporaryName) {
        refused.emplace_back(number, FileResult::Skipped(shown, Skip::kTemporaryName));
      } else if (!job.problem.empty()) {
        const Refusal why = job.kind == JobKind::kFolder         ? Refusal::kFolder
                            : job.kind == JobKind::kNoSealedFile ? Refusal::kNoSealedFile
                                                                 : Refusal::kOther;
        refused.emplace_back(number, FileResult::Refused(shown, shown + ": " + job.problem, why));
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
    WalkRules rules;
    rules.followLinks = options_.followLinks;
    rules.preserve = options_.preserve;
    rules.exclusions = Exclusions(options_.exclude);
    rules.against = options_.against;
    const bool walked = WalkFiles(paths, out, rules, stop, take, relieve,
                                  options_.removeExtra ? &copies_ : nullptr);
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
    if (options_.removeExtra) RemoveExtras(walked);
    if (options_.preserve) folders_.SetMadeFolderTimes();
    Finish();
  }

 private:
  static bool Stopping() { return platform::StopSignal() != 0; }

  // --delete, once every file is done: only after a whole walk of folders
  // read whole, as a copy's names can be judged extra only against a
  // complete listing of its source.
  void RemoveExtras(bool walked) {
    const char* why = nullptr;
    if (!walked || Stopping()) {
      why = "the run was interrupted";
    } else if (!copies_.complete) {
      why = "a folder walked could not be read whole";
    } else if (!result_.fatal.empty()) {
      why = "the run did not finish";
    }
    if (why != nullptr) {
      result_.notRemoved = std::string("--delete removed nothing: ") + why;
      return;
    }
    ExtraRemoval removal;
    removal.dryRun = options_.dryRun;
    removal.removed = [this](const std::string& path, bool folder) {
      ordered_.Removed(path, folder);
    };
    removal.failed = [this](const std::string& path, const std::string& message) {
      ordered_.TellNow(FileResult::Refused(path, message));
    };
    const std::shared_ptr<DestinationFolder>& out = folders_.out();
    RemoveExtraFiles(out->handle, out->path, copies_, removal);
  }

  // The destination |destination| in |to| is up to date for the source
  // |name| in |folder|: a file (no link, no folder) whose modification
  // time is as late as the source's or later. One look at each name, no
  // read; a destination folder that is missing holds nothing up to date,
  // nor one that could not be opened (|*error|: why).
  bool UpToDate(const platform::Handle& folder, const Job& job, DestinationFolder* to, int* error) {
    const platform::NameStatus source = platform::StatusOf(folder, job.name, job.followLink);
    if (source.kind != platform::NameKind::kOther) return false;
    std::string reason;
    DestinationFolder* failed = nullptr;
    const platform::Handle* there = folders_.Open(to, false, &reason, &failed, error);
    if (there == nullptr) return false;
    const platform::NameStatus result = platform::StatusOf(*there, job.destinationName, false);
    if (result.kind != platform::NameKind::kOther) return false;
    return AsLateAs(result.modified, source.modified);
  }

  // What the write of a file that would be done would come to, from what is
  // at its destination now, nothing made and nothing written: new, replaced,
  // or refused as the write would refuse it (|*error|: the errno of a
  // destination folder that could not be opened).
  FileResult WouldWrite(const Job& job, const std::string& source, const std::string& destination,
                        uintmax_t count, int* error) {
    DestinationFolder& to = *job.to;
    const std::string& name = job.destinationName;
    if (name.empty() || name == "." || name == "..") {
      return FileResult::Refused(Shown(source), Shown(destination) + ": " + refusal::kIsFolder);
    }
    std::string reason;
    DestinationFolder* failed = nullptr;
    const platform::Handle* there = folders_.Open(&to, false, &reason, &failed, error);
    if (there == nullptr && !reason.empty()) {
      return FileResult::Refused(
          Shown(source), Shown(failed->path) + ": " + reason + " (for " + Shown(source) + ")");
    }
    const platform::NameKind kind =
        there == nullptr ? platform::NameKind::kMissing : platform::KindOf(*there, name);
    const bool replace = options_.force || options_.update;
    platform::WriteOutcome written = {platform::WriteResult::kWritten, 0};
    if (kind == platform::NameKind::kLink) written.result = platform::WriteResult::kLink;
    if (kind == platform::NameKind::kFolder) written.result = platform::WriteResult::kFolder;
    if (kind == platform::NameKind::kOther && !replace) {
      written.result = platform::WriteResult::kExists;
    }
    const Outcome outcome = WriteOutcomeOf(written, destination, count, refusal::kLinkInOutput);
    FileResult result = ResultOf(outcome, source);
    result.destination = Shown(destination);
    result.replaced = kind == platform::NameKind::kOther;
    return result;
  }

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
      auto refused = MakeResult(action_, folder, job.name, job.followLink, false, source, &unused,
                                &count, &read);
      if (refused && outOfDescriptors(read)) return false;
      if (refused) {
        results->emplace_back(serial, ResultOf(*refused, source));
      } else if (job.original) {
        int error = 0;
        FileResult compared = Compared(job, source, unused, count, &error);
        if (error == EMFILE && !lastTry) return false;  // the original's read, as the file's
        results->emplace_back(serial, std::move(compared));
      } else {
        results->emplace_back(serial, FileResult::Done(Shown(source), count));
      }
      return true;
    }
    const std::string destination = job.DestinationPath();
    DestinationFolder& to = *job.to;
    DestinationFolders::Begin(&to);
    std::string reason;
    DestinationFolder* failed = nullptr;
    const auto skipped = [&](Skip why) {
      DestinationFolders::End(&to, false);
      FileResult result = FileResult::Skipped(Shown(source), why);
      result.destination = Shown(destination);
      results->emplace_back(serial, std::move(result));
    };
    // A look at the destination's folder that finds the run out of
    // descriptors tells nothing of what is there: the file is tried again,
    // rather than taken as one with no destination yet.
    int error = 0;
    const auto tryAgain = [&] {
      if (error != EMFILE || lastTry) return false;
      DestinationFolders::End(&to, false);
      return true;
    };
    if (options_.skipExisting) {
      // Resuming: a result already there is kept and costs no read at all.
      const platform::Handle* there = folders_.Open(&to, false, &reason, &failed, &error);
      if (there == nullptr && tryAgain()) return false;
      // A folder or a link there is no result: it goes on to be refused.
      if (there != nullptr &&
          platform::KindOf(*there, job.destinationName) == platform::NameKind::kOther) {
        skipped(Skip::kExists);
        return true;
      }
    }
    // Up to date: no read, no open of the source, one look at each name.
    if (options_.update) {
      const bool upToDate = UpToDate(folder, job, &to, &error);
      if (tryAgain()) return false;
      if (upToDate) {
        skipped(Skip::kUpToDate);
        return true;
      }
    }
    Bytes bytes;
    uintmax_t count = 0;
    platform::SourceRead read;
    if (auto refused = MakeResult(action_, folder, job.name, job.followLink, options_.allowSealed,
                                  source, &bytes, &count, &read)) {
      DestinationFolders::End(&to, false);
      if (outOfDescriptors(read)) return false;
      results->emplace_back(serial, ResultOf(*refused, source));
      return true;
    }
    if (options_.dryRun) {
      FileResult would = WouldWrite(job, source, destination, count, &error);
      if (tryAgain()) return false;
      DestinationFolders::End(&to, false);
      results->emplace_back(serial, std::move(would));
      return true;
    }
    // Only now, for a file that is not refused, are its folders made; and
    // should it be refused after all, those made for it go again.
    error = 0;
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
    rules.replace = rules.replace || options_.update;  // a destination not up to date goes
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
                source, destination, staged.replacing));
      return true;
    }
    batches_.KeepForSync(to.identity.device, staged.file);
    written->push_back({serial, job.to, name, std::move(staged), rules, count, std::move(source),
                        std::move(destination)});
    return true;
  }

  // What the sealed file |source| of |job|, opened to |opened|, comes to
  // against its original (verify --against): compared in memory, nothing of
  // either written anywhere. |*error|: the errno of a read of the original
  // that failed.
  FileResult Compared(const Job& job, const std::string& source, const Bytes& opened,
                      uintmax_t count, int* error) const {
    const OriginalFolder& folder = *job.original;
    const std::string original = Joined(folder.path, job.originalName);
    const auto refused = [&](const std::string& why, Refusal kind) {
      return FileResult::Refused(Shown(source), Shown(source) + ": " + why, kind);
    };
    const std::string noOriginal = "has no original " + Shown(original);
    // The first byte that differs counts from 0, as an offset does.
    const std::string differs = "differs from " + Shown(original);
    if (!folder.handle.valid()) {
      return folder.problem.empty()
                 ? refused(noOriginal, Refusal::kNoOriginal)
                 : refused("cannot be compared with " + Shown(original) + ": " + folder.problem,
                           Refusal::kNoOriginal);
    }
    // One byte more than the sealed file opens to: a longer original is
    // then told apart without reading all of it.
    Bytes bytes(opened.size() + 1);
    const platform::SourceRead read = platform::ReadSource(
        folder.handle, job.originalName, options_.followLinks, bytes.data(), bytes.size());
    std::string why;
    switch (read.result) {
      case platform::SourceResult::kRead:
        break;
      case platform::SourceResult::kMissing:
        return refused(noOriginal, Refusal::kNoOriginal);
      case platform::SourceResult::kTooLarge:
        return refused(differs + ": opens to " + Counted(count, "byte", "bytes") +
                           ", the original is " +
                           (read.size > 0 ? Counted(read.size, "byte", "bytes") + " long"
                                          : std::string("longer")),
                       Refusal::kDiffers);
      case platform::SourceResult::kLink:
        why = refusal::kLinkNotFollowed;
        break;
      case platform::SourceResult::kFolder:
        why = refusal::kIsFolder;
        break;
      case platform::SourceResult::kNotRegular:
        why = refusal::kNotRegular;
        break;
      case platform::SourceResult::kFailed:
        *error = read.error;
        why = platform::ErrorText(read.error);
        break;
    }
    if (!why.empty()) {
      return refused("cannot be compared with " + Shown(original) + ": " + why, Refusal::kOther);
    }
    const size_t length = static_cast<size_t>(read.size);
    const auto [mine, theirs] = std::mismatch(opened.begin(), opened.end(), bytes.begin(),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(length));
    if (mine != opened.end() && theirs != bytes.begin() + static_cast<std::ptrdiff_t>(length)) {
      const auto offset = static_cast<uintmax_t>(mine - opened.begin());
      return refused(differs + " at byte " + Grouped(offset), Refusal::kDiffers);
    }
    if (length != opened.size()) {
      return refused(differs + ": opens to " + Counted(count, "byte", "bytes") +
                         ", the original is " + Counted(length, "byte", "bytes") + " long",
                     Refusal::kDiffers);
    }
    FileResult done = FileResult::Done(Shown(source), count);
    done.destination = Shown(original);
    return done;
  }

  // The end of a write in |to|: told, counted in its folders, and those
  // that the run made for it removed when it failed.
  FileResult Named(DestinationFolder* to, const Outcome& written, const std::string& source,
                   const std::string& destination, bool replacing) {
    Outcome outcome = written;
    if (!outcome.done && options_.skipExisting && outcome.exists) {
      outcome.skipped = true;
    }
    if (outcome.done) wrote_ = true;
    DestinationFolders::End(to, outcome.done);
    if (!outcome.done && !outcome.skipped) DestinationFolders::RemoveMadeFolders(to);
    FileResult result = ResultOf(outcome, source);
    if (outcome.done || outcome.skipped) result.destination = Shown(destination);
    result.replaced = outcome.done && replacing;
    return result;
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
  WalkedCopies copies_;  // for --delete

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
