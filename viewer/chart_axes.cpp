#include "viewer/chart_axes.h"

#include <cmath>
#include <optional>
#include <vector>

#include <QDateTime>

namespace kelvaron {

std::int64_t UtcDay(double seconds) {
  return static_cast<std::int64_t>(std::floor(seconds / 86400.0));
}

QString UtcText(double seconds, const QString& format) {
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(seconds * 1000.0)), Qt::UTC)
      .toString(format);
}

namespace {

// Ticks on whole record numbers, labelled with the rows' labels. While the rows at the ticks
// span less than ten minutes, a row with a reception time is labelled hh:mm:ss instead (at 20
// records a second every hh:mm label would read alike); when the rows fall on more than one
// day, the first label and each one whose day differs from the label before carry the date.
class RowLabelTicker : public QCPAxisTicker {
 public:
  explicit RowLabelTicker(std::shared_ptr<const ChartRows> rows) : rows_(std::move(rows)) {}

 protected:
  double getTickStep(const QCPRange& range) override {
    const double exact = range.size() / (tickCount() + 1e-10);
    return std::max(1.0, std::ceil(cleanMantissa(exact)));
  }
  int getSubTickCount(double /*tickStep*/) override { return 0; }
  QVector<QString> createLabelVector(const QVector<double>& ticks, const QLocale& /*locale*/,
                                     QChar /*formatChar*/, int /*precision*/) override {
    std::vector<int> rows;
    std::vector<double> times;
    double first = std::numeric_limits<double>::infinity();
    double last = -first;
    for (const double tick : ticks) {
      // A 1-based index into the rows; 0 for a tick beside them.
      const double row = std::round(tick) - rows_->First + 1;
      const bool inRange = row >= 1 && row <= static_cast<double>(rows_->Labels.size());
      rows.push_back(inRange ? static_cast<int>(row) : 0);
      const double time = inRange && static_cast<std::size_t>(row) <= rows_->Times.size()
                              ? rows_->Times[static_cast<std::size_t>(row) - 1]
                              : ChartNoKey;
      times.push_back(time);
      if (std::isfinite(time)) {
        first = std::min(first, time);
        last = std::max(last, time);
      }
    }
    const bool seconds = last - first < ShortSpan;
    QVector<QString> labels;
    labels.reserve(ticks.size());
    std::optional<std::int64_t> labelledDay;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i] == 0) {
        labels.append(QString());
        continue;
      }
      const double time = times[i];
      if (!std::isfinite(time)) {
        labels.append(rows_->Labels.at(rows[i] - 1));
        continue;
      }
      QString label =
          seconds ? UtcText(time, QStringLiteral("hh:mm:ss")) : rows_->Labels.at(rows[i] - 1);
      if (rows_->SpansDays && labelledDay != UtcDay(time)) {
        label += QLatin1Char('\n') + UtcText(time, QStringLiteral("yyyy-MM-dd"));
      }
      labelledDay = UtcDay(time);
      labels.append(label);
    }
    return labels;
  }

 private:
  std::shared_ptr<const ChartRows> rows_;
};

// Reception times in UTC: hh:mm, or hh:mm:ss while the axis spans less than ten minutes, with
// the date below when the records fall on more than one day. Steps are whole seconds below a
// minute and whole minutes above, so that no label leaves out a part of its time.
class UtcTicker : public QCPAxisTickerDateTime {
 public:
  explicit UtcTicker(std::shared_ptr<const ChartRows> rows) : rows_(std::move(rows)) {
    setDateTimeSpec(Qt::UTC);
    setTickCount(8);
  }

 protected:
  double getTickStep(const QCPRange& range) override {
    constexpr double Minute = 60.0;
    constexpr double Hour = 3600.0;
    double step = QCPAxisTickerDateTime::getTickStep(range);
    if (step > 1 && step < Minute) {
      step = std::floor(step);
    } else if (step > Minute && step < Hour) {
      step = std::floor(step / Minute) * Minute;
    }
    const bool seconds = range.size() < ShortSpan || std::fmod(step, Minute) != 0;
    QString format = seconds ? QStringLiteral("hh:mm:ss") : QStringLiteral("hh:mm");
    if (rows_->SpansDays) format += QStringLiteral("\nyyyy-MM-dd");
    setDateTimeFormat(format);
    return step;
  }

 private:
  std::shared_ptr<const ChartRows> rows_;
};

}  // namespace

QSharedPointer<QCPAxisTicker> MakeRecordTicker(std::shared_ptr<const ChartRows> rows) {
  auto ticker = QSharedPointer<RowLabelTicker>::create(std::move(rows));
  ticker->setTickCount(10);
  return ticker;
}

QSharedPointer<QCPAxisTicker> MakeTimeTicker(std::shared_ptr<const ChartRows> rows) {
  return QSharedPointer<UtcTicker>::create(std::move(rows));
}

}  // namespace kelvaron
