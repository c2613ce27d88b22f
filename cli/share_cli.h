#pragma once

// Sharing on the command line: the setting read from conf.ini before a run starts, the
// forwarder of --share with its tap on the run's frames and its words, and --share-dry-run.

#include <memory>
#include <string>

#include "cli/cli_run.h"
#include "loader/load_run.h"
#include "sharing/share_forwarder.h"
#include "sharing/share_tap.h"
#include "sharing/sids_request.h"

namespace kelvaron {

// Reads the sharing setting of the program's conf.ini and then the user's into run.Share. Each
// problem is said with its key and the user's file ("--share: no callsign (SHARE_CALLSIGN in
// ~/.config/kelvaron/conf.ini)"); false when there was one (a usage error).
bool ReadShareSetting(CliRun& run);

// --share: the mission frames of the run go to the forwarder, which sends them on its worker
// thread. The owner's loop watches Descriptor() and calls Service(); the events are said as
// they come, once per change.
class CliShare {
 public:
  CliShare(CliRun& run, const LoadRun& loader);
  ~CliShare();
  CliShare(const CliShare&) = delete;
  CliShare& operator=(const CliShare&) = delete;

  // The tap for the run (or for a live session to pass frames on to).
  FrameTap& Tap() { return tap_; }
  // Readable when the forwarder has news; -1 when it has no descriptor (Service now and then).
  int Descriptor() const { return forwarder_.Descriptor(); }
  void Service();
  // After a run over logs, or with no log: sends what waits until nothing does, the run's
  // bound (30 s) has passed or a stop signal comes, then says what is left for the next run.
  void SendWaiting();
  // Stops the forwarder (a request under way ends; its frame waits for the next run) and says
  // the totals: "shared 123, waiting 4, set aside 0".
  void Finish();

 private:
  void SayEvents(const ShareStatus& status);

  CliRun& run_;
  ShareForwarder forwarder_;
  ShareTap tap_;
  ShareStatus last_;
  bool finished_ = false;
};

// --share-dry-run: the requests of the run's mission frames, one line each on standard output.
class CliShareDryRun {
 public:
  CliShareDryRun(CliRun& run, const LoadRun& loader);
  FrameTap& Tap() { return tap_; }
  // Says how many requests there were and what was left out.
  void Finish();

 private:
  CliRun& run_;
  ShareDryRun dryRun_;
  ShareTap tap_;
};

}  // namespace kelvaron
