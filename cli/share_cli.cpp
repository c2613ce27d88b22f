/*
 * Connects the command line to sharing. ReadShareSetting merges the program folder's and the
 * user's settings before a run and fills run.Share, or reports every problem as a usage error.
 * CliShare passes each frame its tap sees to the forwarder and turns each Poll result into
 * warnings or notes through SayEvents. At the end SendWaiting waits for the backlog, and Finish
 * stops the forwarder and says the totals. CliShareDryRun writes one request line per frame to
 * standard output instead of sending. Both classes dereference run.Share, so they may only be
 * built after ReadShareSetting returned true.
 */
#include "cli/share_cli.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "config/product.h"
#include "config/settings.h"
#include "sharing/share_spool.h"

namespace kelvaron {

namespace {

// The folder of the running program (for its conf.ini); empty when unknown.
std::filesystem::path ProgramFolder() {
  // On any error the empty path makes ReadSettingsFolders skip this folder instead of failing the
  // run.
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : program.parent_path();
}

// The user's conf.ini as the user would type it: "~/.config/kelvaron/conf.ini".
std::string UserSettingsText() {
  // Without a config folder the text stays generic instead of naming a path.
  const std::filesystem::path folder = UserConfigFolder();
  if (folder.empty()) return "the user's " + std::string(SettingsFileName);
  std::string path = (folder / SettingsFileName).string();
  // HOME is shortened to ~ only when it is absolute. The slash added to the prefix keeps
  // HOME=/home/ab from matching /home/abc; with HOME=/home/ab, /home/ab/.config/kelvaron/ followed
  // by the file name becomes ~/.config/kelvaron/ and the file name.
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') {
    std::string prefix(home);
    if (prefix.back() != '/') prefix += '/';
    if (path.starts_with(prefix)) path = "~/" + path.substr(prefix.size());
  }
  return path;
}

ShareOptions OptionsOf(const DecodeOptions& o) {
  ShareOptions options;
  options.SpoolFolder = ShareSpoolFolder();
  options.Timing = o.ShareTimes;
  return options;
}

std::string FramesText(std::int64_t count) {
  return Counted(count, "frame", "frames");
}

}  // namespace

// Without --share or --share-dry-run no file is read. In ReadSettingsFolders later folders
// override earlier ones key by key, so the user's file wins over the program folder's.
bool ReadShareSetting(CliRun& run) {
  const DecodeOptions& o = run.Options;
  if (!o.Share && !o.ShareDryRun) return true;
  const Settings settings = ReadSettingsFolders({ProgramFolder(), UserConfigFolder()});
  ShareCheck check = CheckShareSettings(settings.Share);
  if (check.Problems.empty()) {
    run.Share = std::move(check.Config);
    return true;
  }
  // Every problem is reported, not only the first. --share is named when both options are on, and
  // the user's file is named even when the value came from the program folder.
  const std::string option = o.Share ? "--share" : "--share-dry-run";
  const std::string file = UserSettingsText();
  for (const ShareProblem& problem : check.Problems) {
    std::string text = option;
    text += ": ";
    text += problem.Text;
    text += " (";
    text += problem.Key;
    text += " in ";
    text += file;
    text += ')';
    run.Error(text);
  }
  // A usage error gives exit status 2 through ExitStatusOf.
  run.Outcome.UsageError = true;
  return false;
}

// The members are built in declaration order, forwarder_ before tap_, so the tap's callback can
// rely on forwarder_ already existing.
CliShare::CliShare(CliRun& run, const LoadRun& loader)
    : run_(run),
      forwarder_(*run.Share, OptionsOf(run.Options)),
      tap_(loader, [this](std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time) {
        forwarder_.Offer(frame, time);
      }) {
  // The first Poll says how the spool opened, including frames left by earlier runs, which are
  // announced once here.
  Service();  // what the spool said on opening
  if (last_.Counts.FromEarlierRuns > 0) {
    run_.Say(FramesText(last_.Counts.FromEarlierRuns) + " of earlier runs wait for " +
             run_.Share->Url);
  }
}

// Stops the forwarder whether or not Finish ran, so an object left by an early return still ends
// its sending.
CliShare::~CliShare() {
  forwarder_.Stop();
}

// last_ keeps the latest status, and SendWaiting and Finish read its counts and spool problem.
void CliShare::Service() {
  last_ = forwarder_.Poll();
  SayEvents(last_);
}

void CliShare::SayEvents(const ShareStatus& status) {
  const std::string& url = run_.Share->Url;
  for (const ShareEvent& e : status.Events) {
    switch (e.Kind) {
      case ShareEventKind::ServerFailing:
        run_.Warning("--share: " + url + ": " + e.Cause +
                     "; the frames wait and are tried again after a pause");
        break;
      case ShareEventKind::ServerBack:
        run_.Say("--share: " + url + " takes frames again");
        break;
      case ShareEventKind::FrameSetAside:
        run_.Warning("--share: " + url + " refused a frame (" + e.Cause +
                     "); it is set aside and not sent again");
        break;
      case ShareEventKind::SpoolProblem:
        run_.Warning("--share: " + e.Cause +
                     "; the frames wait in memory for this run only, and decoding goes on");
        break;
      case ShareEventKind::SpoolFull:
        run_.Warning("--share: the spool for " + url + " is full; newer frames are not shared");
        break;
    }
  }
}

void CliShare::SendWaiting() {
  using Clock = std::chrono::steady_clock;
  // The deadline is fixed once, so the whole wait stays within ShareWait however many polls
  // happen.
  const auto end = Clock::now() + run_.Options.ShareWait;
  Service();
  bool stopped = false;
  while (last_.Counts.Waiting > 0) {
    const auto now = Clock::now();
    if (now >= end) break;
    // poll ignores a negative descriptor, so a missing extra stop descriptor or forwarder
    // descriptor simply never fires.
    std::array<pollfd, 3> fds{{{run_.Stops.Descriptor(), POLLIN, 0},
                               {run_.ExtraStopFd, POLLIN, 0},
                               {forwarder_.Descriptor(), POLLIN, 0}}};
    // The wait is rounded up, so 0.4 ms left becomes a 1 ms wait and not a zero timeout that
    // spins.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(end - now);
    // Without a descriptor the forwarder is asked now and then.
    if (forwarder_.Descriptor() < 0) wait = std::min(wait, std::chrono::milliseconds(100));
    // EINTR loops and recomputes the wait. Any other poll failure ends the wait, and what still
    // waits is reported below.
    if (::poll(fds.data(), fds.size(), static_cast<int>(wait.count())) < 0 && errno != EINTR) {
      break;
    }
    // A readable stop descriptor ends the wait at once and is handed to the run through
    // StopArrived.
    if (fds[0].revents != 0 || fds[1].revents != 0) {
      run_.StopArrived();
      stopped = true;
      break;
    }
    Service();
  }
  if (last_.Counts.Waiting == 0) return;
  const std::string left = FramesText(last_.Counts.Waiting) + " still wait for " + run_.Share->Url;
  // The reason names the first stop signal or the bound in whole seconds; duration_cast truncates,
  // so 30500 ms gives 30 s.
  const std::string why =
      stopped ? "stopped by " + std::string(StopSignals::NameOf(run_.Stops.Signal()))
              : "after " +
                    std::to_string(
                        std::chrono::duration_cast<std::chrono::seconds>(run_.Options.ShareWait)
                            .count()) +
                    " s";
  // With a spool problem the frames exist only in memory, so no promise is made for the next run;
  // Finish reports them as lost.
  if (last_.SpoolProblem.empty()) {
    run_.Warning(left + " (" + why + "); the next run with --share sends them");
  }
}

void CliShare::Finish() {
  // A second call says nothing more.
  if (finished_) return;
  finished_ = true;
  // Stopping before the last Poll makes the counts final.
  forwarder_.Stop();
  Service();
  const ShareCounts& c = last_.Counts;
  // Frames still waiting in a memory-only spool end with the process; NotShared turns that into
  // exit status 1.
  if (c.Waiting > 0 && !last_.SpoolProblem.empty()) {
    // Kept in memory only: they go with this run.
    run_.Outcome.NotShared = true;
    run_.Error("--share: " + FramesText(c.Waiting) +
               " could not be sent and are lost: the spool is kept in memory (" +
               last_.SpoolProblem + ")");
  }
  std::string text = "shared " + std::to_string(c.Sent) + ", waiting " + std::to_string(c.Waiting) +
                     ", set aside " + std::to_string(c.SetAside);
  if (c.WithoutTime > 0) text += " (" + FramesText(c.WithoutTime) + " without a time, not sent)";
  run_.Say(text);
}

CliShareDryRun::CliShareDryRun(CliRun& run, const LoadRun& loader)
    : run_(run),
      dryRun_(*run.Share, std::string(ProgramVersion)),
      tap_(loader, [this](std::span<const std::uint8_t> frame, std::optional<ReceptionTime> time) {
        // Offer returns nothing for a frame that makes no request, so only request lines reach
        // standard output, each ended by a newline.
        if (std::optional<std::string> line = dryRun_.Offer(frame, time)) {
          *line += '\n';
          run_.Out.Put(*line);
        }
      }) {}

void CliShareDryRun::Finish() {
  std::string text = Counted(dryRun_.Requests(), "request", "requests") + " to " + run_.Share->Url +
                     ", nothing sent";
  // Duplicates and frames without a time are mentioned only when their count is nonzero.
  if (dryRun_.Duplicates() > 0) {
    text += "; " + Counted(dryRun_.Duplicates(), "duplicate", "duplicates") + " left out";
  }
  if (dryRun_.WithoutTime() > 0) {
    text += "; " + FramesText(dryRun_.WithoutTime()) + " without a reception time left out";
  }
  run_.Say(text);
}

}  // namespace kelvaron
