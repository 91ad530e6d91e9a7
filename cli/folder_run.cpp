#include "cli/folder_run.h"

#include "cli/operations.h"
#include "cli/text.h"
#include "cli/walk.h"
#include "platform/posix/process.h"

namespace {

bool Stopping() {
  return platform::StopSignal() != 0;
}

}  // namespace

FolderRunResult RunFolders(Action action, const std::vector<std::string>& paths,
                           const std::optional<std::string>& out, const RunOptions& options,
                           RunReport* report) {
  FolderRunResult result;
  const Plan plan = CollectJobs(paths, out, options.followLinks, Stopping);
  result.walkStopped = plan.interrupted;
  result.found = plan.jobs.size();
  report->Found(result.found, true);
  Worker worker(plan, action, options.force);
  for (const Job& job : plan.jobs) {
    if (Stopping()) break;
    const Outcome outcome = worker.Do(job);
    if (outcome.done) {
      ++result.done;
      result.bytes += outcome.bytes;
      report->Done(Shown(plan.SourcePath(job)), outcome.bytes);
    } else {
      ++result.refused;
      report->Refused(outcome.message, outcome.message.ends_with(kNotSealed) ? Refusal::kDoesNotOpen
                                                                             : Refusal::kOther);
    }
  }
  worker.Finish();
  return result;
}
