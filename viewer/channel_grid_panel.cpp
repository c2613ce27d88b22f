/*
 * Builds the channel grid inside a scroll area over the top of the client area and keeps it in
 * step with a RecordView. Cleared resets the captions and empties the value boxes. Refreshed shows
 * the selection and then the current record. PositionChanged and SelectionChanged each redraw
 * their part. Clicks on the option buttons go back to the view as ClickChannel. Fit later trades
 * the grid's visible height for a vertical scroll bar.
 */
#include "viewer/channel_grid_panel.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include "telemetry/value_format.h"
#include "viewer/channel_description.h"
#include "viewer/channel_grid.h"
#include "viewer/value_box.h"
#include "viewer/window_look.h"

namespace kelvaron {

ChannelGridPanel::ChannelGridPanel(QWidget* client, RecordView& view, double dpi,
                                   char decimalSeparator)
    : QObject(client), client_(client), view_(view), decimalSeparator_(decimalSeparator) {
  // The colour cache starts at light grey, so the first SetValueBoxColour in Build still compares
  // each box's real palette and paints it.
  valueBoxColours_.fill(LightGrey.rgb());
  Build(dpi);
  // Build has to run before these connections, because their handlers reach into the widgets it
  // creates.
  connect(&view_, &RecordView::Cleared, this, [this] {
    ApplyChannelCaptions();
    ClearValues();
  });
  connect(&view_, &RecordView::Refreshed, this, [this] {
    ShowSelection();
    ShowRecord(view_.Position());
  });
  connect(&view_, &RecordView::PositionChanged, this, &ChannelGridPanel::ShowRecord);
  connect(&view_, &RecordView::SelectionChanged, this, &ChannelGridPanel::ShowSelection);
}

void ChannelGridPanel::Build(double dpi) {
  // The grid's part of the client area: everything above the chart panel. On a large screen
  // the scroll area shows all of it, without scroll bars or frame.
  const QRect gridRect = ToPixels({0, 0, ClientWidthTwips, ChartFrameRect.Y}, dpi);
  scroll_ = new QScrollArea(client_);
  scroll_->setObjectName(QStringLiteral("gridScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setGeometry(gridRect);
  scroll_->setFocusPolicy(Qt::NoFocus);
  panel_ = new QWidget;
  panel_->setObjectName(QStringLiteral("gridPanel"));
  // The panel keeps its full designed size, so a shorter scroll area scrolls it instead of
  // squeezing the controls.
  panel_->setFixedSize(gridRect.size());
  scroll_->setWidget(panel_);

  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelRowRects rects = ChannelRowRectsOf(channel);
    const QString description = ChannelDescription(channel);
    auto* option = new QRadioButton(panel_);
    option->setObjectName(QStringLiteral("channelOption_%1").arg(channel));
    option->setAutoExclusive(false);  // the selection sets and clears them itself
    option->setGeometry(ToPixels(rects.Option, dpi));
    option->setToolTip(description);
    connect(option, &QRadioButton::clicked, this, [this, channel] {
      // Ctrl+click draws a second channel over the first, or takes the overlaid one away again.
      view_.ClickChannel(channel,
                         QGuiApplication::keyboardModifiers().testFlag(Qt::ControlModifier));
    });
    options_[Index(channel)] = option;

    auto* name = new QLabel(panel_);
    name->setObjectName(QStringLiteral("nameLabel_%1").arg(channel));
    name->setGeometry(ToPixels(rects.Name, dpi));
    names_[Index(channel)] = name;

    auto* value = new ::kelvaron::ValueBox(panel_);
    value->setObjectName(QStringLiteral("valueBox_%1").arg(channel));
    value->setReadOnly(true);
    value->SetDescription(description);
    value->setGeometry(ToPixels(rects.Value, dpi));
    value->setTextMargins(0, 0, 0, 0);
    values_[Index(channel)] = value;

    auto* unit = new QLabel(panel_);
    unit->setObjectName(QStringLiteral("unitLabel_%1").arg(channel));
    unit->setGeometry(ToPixels(rects.Unit, dpi));
    units_[Index(channel)] = unit;
  }

  timeLabel_ = new QLabel(panel_);
  timeLabel_->setObjectName(QStringLiteral("timeLabel"));
  timeLabel_->setFont(SansSerif(8.25, true));
  timeLabel_->setGeometry(ToPixels(TimeLabelRect, dpi));

  // Every box starts light grey. ShowSelection recolours them only once a channel is selected.
  for (int channel = 0; channel < ChannelCount; ++channel) SetValueBoxColour(channel, LightGrey);
}

// Sets every name label, its tooltip and the unit label from ChannelTable. The Cleared handler
// calls it, so the captions come back after each clear.
void ChannelGridPanel::ApplyChannelCaptions() {
  for (int channel = 0; channel < ChannelCount; ++channel) {
    const ChannelInfo& info = ChannelTable[Index(channel)];
    names_[Index(channel)]->setText(FromText(info.Name));
    // The full name when the label is too narrow for it, the unit and the value's source.
    names_[Index(channel)]->setToolTip(ChannelDescription(channel));
  }
  for (int channel = 0; channel < ChannelCount; ++channel)
    units_[Index(channel)]->setText(FromText(ChannelTable[Index(channel)].Unit));
}

QString ChannelGridPanel::ValueText(int channel) const {
  return values_.at(Index(channel))->text();
}

void ChannelGridPanel::ClearValues() {
  for (QLineEdit* box : values_) box->clear();
}

void ChannelGridPanel::ShowRecord(int n) {
  if (!view_.Holds(n)) {
    // No such record in the run on view: nothing stale from an earlier one is shown.
    ClearValues();
    timeLabel_->clear();
    return;
  }
  // Holds(n) has already been checked, so indexing the records by n stays within the run.
  const TelemetryRecord& record = view_.Records()[n];
  for (int channel = 0; channel < ChannelCount; ++channel) {
    QLineEdit* box = values_[Index(channel)];
    const QString text =
        FromText(FormatChannelValue(channel, record.Values[Index(channel)], decimalSeparator_));
    // An unchanged box is not repainted (records arriving live change only some channels).
    if (box->text() != text) box->setText(text);
  }
  timeLabel_->setText(FromText(record.UtcText));
}

void ChannelGridPanel::SetValueBoxColour(int channel, const QColor& colour) {
  auto& current = valueBoxColours_[Index(channel)];
  QLineEdit* box = values_[Index(channel)];
  // Returns early only when both the cache and the box's actual palette already match. A palette
  // changed by other code is therefore painted again.
  if (current == colour.rgb() && box->palette().color(QPalette::Base) == colour) return;
  current = colour.rgb();
  QPalette boxPalette = box->palette();
  boxPalette.setColor(QPalette::Base, colour);
  box->setPalette(boxPalette);
}

// Checks the options of the selected and the overlaid channel and clears all others, touching a
// button only when its state changes. Without a selection the boxes keep whatever colours they
// had.
void ChannelGridPanel::ShowSelection() {
  const bool selected = view_.HasSelection();
  const int channel = view_.SelectedChannel();
  const std::optional<int> overlay = view_.OverlaidChannel();
  for (int j = 0; j < ChannelCount; ++j) {
    // j == overlay holds only when the optional has a value equal to j.
    const bool charted = selected && (j == channel || j == overlay);
    if (options_[Index(j)]->isChecked() != charted) options_[Index(j)]->setChecked(charted);
    if (selected) SetValueBoxColour(j, j == channel ? LightYellow : White);
  }
}

int ChannelGridPanel::DesignedHeight() const {
  return panel_->height();
}

// compactBy pixels come off the visible height, so a 660-pixel grid with compactBy 100 shows 560.
// The area is widened by the always-on scroll bar so the panel keeps its full width. The bar's
// width is returned so the caller can widen the window to match.
int ChannelGridPanel::Fit(int compactBy, int clientWidth) {
  const bool compact = compactBy > 0;
  scroll_->setVerticalScrollBarPolicy(compact ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int barWidth = compact ? scroll_->verticalScrollBar()->sizeHint().width() : 0;
  scroll_->setGeometry(0, 0, clientWidth + barWidth, DesignedHeight() - compactBy);
  return barWidth;
}

}  // namespace kelvaron
