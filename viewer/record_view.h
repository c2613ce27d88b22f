#pragma once

// What the window shows of a load run, without a widget: the records on view (the range the
// navigator reaches, set after each log and at each repaint of a live source), the record on
// display, and the channel charted with the one drawn over it. The panels draw from it and
// listen to its signals; the user's clicks come back to it. Records are numbered as the run
// numbers them: from its FirstRecord() (1 unless a store that keeps the newest let the oldest
// go) to its RecordCount().

#include <optional>

#include <QObject>

#include "loader/load_run.h"

namespace kelvaron {

class RecordView : public QObject {
  Q_OBJECT

 public:
  // The channel selected after every loaded log.
  static constexpr int RefreshChannel = ChannelIndex(Channel::SYSTEM_OS_PRCT);

  // What a cancelled load gives back.
  struct State {
    int First = 1;
    int Last = 0;
    int Position = 1;
    bool Navigable = false;
    int Channel = 0;
    std::optional<int> Overlay;
    bool Selected = false;
  };

  explicit RecordView(const LoadRun& run, QObject* parent = nullptr);

  const LoadRun& Run() const { return *run_; }
  const RecordStore& Records() const { return run_->Records(); }
  // The records the navigator reaches: First() to Last(); Last() is 0 without records.
  int First() const { return state_.First; }
  int Last() const { return state_.Last; }
  // The navigator's upper end: Last(), or First() while there is no record.
  int Top() const;
  int Position() const { return state_.Position; }
  // False until the first refresh: the navigator is disabled and the counter empty.
  bool Navigable() const { return state_.Navigable; }
  bool OnLast() const { return state_.Position >= Top(); }
  // Whether the run holds record n (during a load it may be ahead of the range on view).
  bool Holds(int n) const;

  int SelectedChannel() const { return state_.Channel; }
  std::optional<int> OverlaidChannel() const { return state_.Overlay; }
  // False until the first selection: the value boxes keep their grey and no button is set.
  bool HasSelection() const { return state_.Selected; }

  // ---- The session ----
  // Another run on view; nothing is announced until Clear(), Refresh() or Restore() says what.
  void Show(const LoadRun& run);
  // An Open begins: the captions are written again and the value boxes emptied.
  void Clear();
  // After each log: the range reaches the run's records, the position stays within it, and
  // channel 19 is selected and charted (the overlay goes).
  void Refresh();
  // A live source brought records: the range grows (the oldest may leave), the position moves
  // on only while it was on the last record; channel, overlay and zoom stay. startedOver: the
  // records are all new (a followed log was truncated).
  void FollowRecords(bool startedOver);
  // Keeps what is shown, for Restore(); the panels keep their own parts (zoom, status).
  void Save();
  // Shows run again as it was at Save(), with what a live source added meanwhile.
  void Restore(const LoadRun& run);
  void DiscardSaved() { saved_.reset(); }

  // ---- The user ----
  void SetPosition(int n);
  void MoveToLast() { SetPosition(Top()); }
  // Selects channel i and drops the overlay.
  void SelectChannel(int i);
  void SetOverlaidChannel(std::optional<int> channel);
  // A click on a channel's option button; with Ctrl a second channel is drawn over the first
  // (or taken away again), once there are records.
  void ClickChannel(int channel, bool control);

 signals:
  void Cleared();
  // Everything anew: range, position, selection and rows.
  void Refreshed();
  // Records after previousLast came (and the oldest may have left); the position follows by
  // PositionChanged.
  void Extended(int previousLast);
  // The record on display changed, or it has just come.
  void PositionChanged(int n);
  void SelectionChanged();
  void Saving();
  void Restored();

 private:
  void TakeRunRange();

  const LoadRun* run_;
  State state_;
  std::optional<State> saved_;
};

}  // namespace kelvaron
