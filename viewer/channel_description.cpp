/*
 * Builds a channel's multi-line description from its ChannelTable entry: its name, its unit, where
 * its value lies in the information field, and how the raw value becomes the shown one. Small
 * helpers turn the field kind into a byte width and into words. A channel number outside the table
 * gives an empty string.
 */
#include "viewer/channel_description.h"

#include <QCoreApplication>
#include <QStringList>

#include "telemetry/channel_table.h"
#include "viewer/qt_text.h"

namespace kelvaron {
namespace {

QString Tr(const char* text) {
  return QCoreApplication::translate("ChannelDescription", text);
}

// Gives the field's width in bytes. Any kind the switch does not name counts as one byte.
int FieldBytes(FieldKind kind) {
  switch (kind) {
    case FieldKind::U8:
      return 1;
    case FieldKind::S16BE:
    case FieldKind::U16BE:
      return 2;
    case FieldKind::U32BE:
      return 4;
  }
  return 1;
}

QString KindText(FieldKind kind) {
  switch (kind) {
    case FieldKind::U8:
      return Tr("unsigned 8-bit");
    case FieldKind::S16BE:
      return Tr("signed 16-bit big-endian");
    case FieldKind::U16BE:
      return Tr("unsigned 16-bit big-endian");
    case FieldKind::U32BE:
      return Tr("unsigned 32-bit big-endian");
  }
  return {};
}

QString Number(double value) {
  return QString::number(value, 'g', 10);
}

}  // namespace

QString ChannelDescription(int channel) {
  if (channel < 0 || channel >= ChannelCount) return {};
  const ChannelInfo& info = ChannelTable[static_cast<std::size_t>(channel)];
  // Slot 18 of the frame buffer is byte 1 of the information field.
  const int first = info.Slot - TelemetryFirstSlot + 1;
  const int last = first + FieldBytes(info.Kind) - 1;
  const QString bytes =
      first == last ? Tr("byte %1").arg(first) : Tr("bytes %1 to %2").arg(first).arg(last);
  QString source = Tr("%1 of the information field, %2").arg(bytes, KindText(info.Kind));
  // A bit wraps the whole byte phrase, as in "bit 3 of byte 5 of the information field, unsigned
  // 8-bit".
  if (info.Bit >= 0) source = Tr("bit %1 of %2").arg(info.Bit).arg(source);

  QString value;
  if (info.Bit >= 0) {
    value = Tr("the bit, 0 or 1");
  } else if (info.IsScaled()) {
    value = Tr("%1 x raw").arg(Number(info.Scale));
    // A zero offset is left out, and the offset's sign picks the operator. Scale 0.5 with offset
    // -40 reads "0.5 x raw - 40, shown with two decimals".
    if (info.Offset > 0) value += Tr(" + %1").arg(Number(info.Offset));
    if (info.Offset < 0) value += Tr(" - %1").arg(Number(-info.Offset));
    value += Tr(", shown with two decimals");
  } else {
    value = Tr("raw, shown as a whole number");
  }

  const QString unit = info.Unit.empty() ? Tr("none") : FromText(info.Unit);
  return QStringList{FromText(info.Name), Tr("unit: %1").arg(unit), Tr("source: %1").arg(source),
                     Tr("value: %1").arg(value)}
      .join(QLatin1Char('\n'));
}

}  // namespace kelvaron
