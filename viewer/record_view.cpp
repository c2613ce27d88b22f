/*
 * Keeps the run's navigable range, the record on display and the channel selection, and announces
 * every change by signal. Refresh, FollowRecords and Restore re-read the run's range through
 * TakeRunRange and then pull the position back inside First() to Top(). The user's moves go
 * through SetPosition, which clamps the same way and emits only on a real change. Save copies the
 * whole state so that Restore can bring it back after a cancelled load.
 */
#include "viewer/record_view.h"

#include <algorithm>

namespace kelvaron {

RecordView::RecordView(const LoadRun& run, QObject* parent) : QObject(parent), run_(&run) {}

int RecordView::Top() const {
  // Taking the larger keeps every clamp below valid: with no records (First 1, Last 0) Top is 1,
  // so std::clamp never gets a low end above its high end.
  return std::max(state_.First, state_.Last);
}

bool RecordView::Holds(int n) const {
  return n >= 1 && n <= run_->RecordCount() && run_->Records().Holds(n);
}

void RecordView::TakeRunRange() {
  state_.Navigable = true;
  state_.First = run_->FirstRecord();
  state_.Last = run_->RecordCount();
}

void RecordView::Show(const LoadRun& run) {
  run_ = &run;
}

void RecordView::Clear() {
  emit Cleared();
}

void RecordView::Refresh() {
  TakeRunRange();
  state_.Position = std::clamp(state_.Position, state_.First, Top());
  state_.Channel = RefreshChannel;
  state_.Overlay.reset();
  state_.Selected = true;
  emit Refreshed();
}

void RecordView::FollowRecords(bool startedOver) {
  // A count below the range's end is handled like a restart: the range is taken anew and Refreshed
  // is sent instead of Extended.
  if (startedOver || run_->RecordCount() < state_.Last) {
    TakeRunRange();
    state_.Position = std::clamp(state_.Position, state_.First, Top());
    emit Refreshed();
    return;
  }
  const bool onLast = OnLast();
  const int before = state_.Last;
  TakeRunRange();
  const int target = onLast ? Top() : std::clamp(state_.Position, state_.First, Top());
  emit Extended(before);
  // With no records before (Last 0, Position 1) and one arriving, the target stays 1, so only the
  // second branch tells the panels that record 1 now exists.
  if (target != state_.Position) {
    state_.Position = target;
    emit PositionChanged(target);
  } else if (target > before) {
    emit PositionChanged(target);  // the record under the navigator has just come
  }
}

void RecordView::Save() {
  saved_ = state_;
  emit Saving();
}

void RecordView::Restore(const LoadRun& run) {
  run_ = &run;
  // Without a saved state, the current one is kept as it is.
  if (saved_) state_ = *saved_;
  saved_.reset();
  if (state_.Navigable) {
    // A live source went on meanwhile: its records are shown as a repaint would show them.
    const bool onLast = OnLast();
    TakeRunRange();
    state_.Position = onLast ? Top() : std::clamp(state_.Position, state_.First, Top());
  }
  emit Refreshed();
  emit Restored();
}

void RecordView::SetPosition(int n) {
  n = std::clamp(n, state_.First, Top());
  if (n == state_.Position) return;
  state_.Position = n;
  emit PositionChanged(n);
}

void RecordView::SelectChannel(int i) {
  state_.Channel = i;
  state_.Overlay.reset();
  state_.Selected = true;
  emit SelectionChanged();
}

void RecordView::SetOverlaidChannel(std::optional<int> channel) {
  state_.Overlay = channel;
  emit SelectionChanged();
}

void RecordView::ClickChannel(int channel, bool control) {
  if (control && run_->RecordCount() > 0 && channel != state_.Channel) {
    SetOverlaidChannel(state_.Overlay == channel ? std::nullopt : std::optional<int>(channel));
    return;
  }
  SelectChannel(channel);
}

}  // namespace kelvaron
