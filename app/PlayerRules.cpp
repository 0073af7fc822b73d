/*
 * Turns plain numbers from the sliders, the deck and the mouse into label text, seek targets and a
 * channel volume. Times go through FormatPlayTime and tempos through BPMText, so a label and its
 * tooltip write a tempo the same way. Tapping takes two calls in order: TapsAfter updates the
 * caller's list, the one argument changed in place here, and TappedBpm then reads a tempo from it.
 * Lengths of zero or less are caught before any division.
 */
#include "app/PlayerRules.h"

#include <QFileInfo>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "chain/EffectSettings.h"
#include "input/FailureCauses.h"
#include "tempo/detector.h"

namespace tvx::app {

// Truncates to whole seconds, so 3,725,900 ms gives "01:02:05"; a negative time shows as zero. Two
// digits is a minimum width, and 100 hours or more widen the text.
QString FormatPlayTime(int64_t ms) {
  const int64_t seconds = std::max<int64_t>(ms, 0) / 1000;
  const int64_t hours = seconds / 3600;
  const int64_t minutes = (seconds % 3600) / 60;
  const int64_t rest = seconds - 3600 * hours - 60 * minutes;
  return QStringLiteral("%1:%2:%3")
      .arg(hours, 2, 10, QLatin1Char('0'))
      .arg(minutes, 2, 10, QLatin1Char('0'))
      .arg(rest, 2, 10, QLatin1Char('0'));
}

int32_t KnobVolume(int position) {
  // The clamp and the + 1 below keep the logarithm's argument at 1 or more. Position 0 gives
  // -10000, 5000 gives -752 and 10000 gives 0.
  const long double p = std::clamp(position, 0, 10000);
  return static_cast<int32_t>(std::nearbyint(std::log(p + 1.0L) * 1085.73L)) - 10000;
}

QString PercentLabel(int value) {
  return (value >= 0 ? QStringLiteral("+") : QString()) + QString::number(value) +
         QStringLiteral("%");
}

QString PitchLabel(int tenths) {
  const double semitones = tenths / static_cast<double>(TEffectSettings::kPitchStepsPerSemitone);
  return (tenths >= 0 ? QStringLiteral("+") : QString()) + QLocale().toString(semitones, 'g', 3) +
         QStringLiteral(" st");
}

QString PitchLabel(int tenths, int cents) {
  if (cents == 0) return PitchLabel(tenths);
  // The label's width holds the semitones and the cents, not both units.
  const double semitones = tenths / static_cast<double>(TEffectSettings::kPitchStepsPerSemitone);
  // The sign of the cents is written with its space, hence the absolute value: -20 tenths and 13
  // cents give "-2 +13c".
  return (tenths >= 0 ? QStringLiteral("+") : QString()) + QLocale().toString(semitones, 'g', 3) +
         (cents > 0 ? QStringLiteral(" +") : QStringLiteral(" -")) +
         QString::number(std::abs(cents)) + QLatin1Char('c');
}

QString TrebleLabel(int value) {
  return QStringLiteral("+") + QString::number(TEffectSettings::TreblePercent(value)) +
         QStringLiteral(" %");
}

QString BassLabel(int value) {
  return QStringLiteral("+") + QString::number(TEffectSettings::BassPercent(value)) +
         QStringLiteral(" %");
}

uint32_t TrackSeekTarget(int32_t lengthMs, int x, int width) {
  if (width <= 0 || lengthMs <= 0) return 0;
  // Widened before multiplying: a three-hour file (10,800,000 ms) times x = 300 would overflow 32
  // bits. A release left of the track gives a negative target, which the clamp turns into 0.
  const int64_t target = static_cast<int64_t>(lengthMs) * x / width;
  return static_cast<uint32_t>(std::clamp<int64_t>(target, 0, lengthMs));
}

uint32_t ThumbSeekTarget(int32_t lengthMs, int value) {
  if (lengthMs <= 0) return 0;
  const int64_t target = static_cast<int64_t>(value) * lengthMs / 100;
  return static_cast<uint32_t>(std::clamp<int64_t>(target, 0, lengthMs));
}

int PositionPercent(int32_t positionMs, int32_t lengthMs) {
  if (lengthMs <= 0 || positionMs <= 0) return 0;
  // Truncation holds 100 back until the end is reached: 239,999 of 240,000 ms is 99.
  return static_cast<int>(static_cast<uint64_t>(positionMs) * 100 /
                          static_cast<uint64_t>(lengthMs));
}

QString BpmLabelText(float measured, int speedPercent, int tempoPercent) {
  if (measured <= 0.0f) return QStringLiteral("---");
  const QString text = QString::fromStdString(BPMText(measured));
  if (speedPercent == 0 && tempoPercent == 0) return text;
  // The two changes multiply, they do not add: 120 at +20% speed and -50% tempo is heard as 72.
  const float heard = measured * (100.0f + static_cast<float>(speedPercent)) / 100.0f *
                      (100.0f + static_cast<float>(tempoPercent)) / 100.0f;
  return text + QString::fromUtf8(" \u2192 ") + QString::fromStdString(BPMText(heard));
}

QString BpmToolTip(const std::vector<float>& candidates, size_t shown, bool tapped) {
  QString tip = QStringLiteral("Beats per minute (BPM)");
  if (tapped) tip += QStringLiteral(", tapped");
  QStringList others;
  for (size_t i = 0; i < candidates.size(); ++i)
    if (i != shown || tapped) others << QString::fromStdString(BPMText(candidates[i]));
  if (!others.isEmpty())
    tip += QStringLiteral("\nClick: the next tempo found (") + others.join(QStringLiteral(", ")) +
           QStringLiteral(")");
  return tip + QStringLiteral("\nShift+click or T, four times or more: tap the tempo");
}

void TapsAfter(std::vector<int64_t>& taps, int64_t nowMs) {
  // The list is emptied before the new tap goes in, so that tap becomes the first of the next
  // count.
  if (!taps.empty() && (nowMs - taps.back() >= kTapRestartMs || nowMs < taps.back())) taps.clear();
  taps.push_back(nowMs);
  // The last few taps follow a tempo that drifts; 16 are enough for a mean.
  if (taps.size() > 16) taps.erase(taps.begin());
}

float TappedBpm(const std::vector<int64_t>& taps) {
  if (taps.size() < kMinTaps) return 0.0f;
  const double span = static_cast<double>(taps.back() - taps.front());
  if (!(span > 0.0)) return 0.0f;
  // n taps span n - 1 intervals: taps at 0, 500, 1000 and 1500 ms give 60,000 x 3 / 1500 = 120.
  return static_cast<float>(60'000.0 * static_cast<double>(taps.size() - 1) / span);
}

TTimeMode NextTimeMode(TTimeMode mode) {
  switch (mode) {
    case TTimeMode::tmElapsed:
      return TTimeMode::tmRemaining;
    case TTimeMode::tmRemaining:
      return TTimeMode::tmTotal;
    case TTimeMode::tmTotal:
      break;
  }
  return TTimeMode::tmElapsed;
}

QString TimeText(TTimeMode mode, int32_t positionMs, int32_t lengthMs) {
  switch (mode) {
    case TTimeMode::tmElapsed:
      break;
    case TTimeMode::tmRemaining:
      // A position past the end leaves "-00:00:00", and one below zero counts as the start.
      return QStringLiteral("-") + FormatPlayTime(std::max(lengthMs - std::max(positionMs, 0), 0));
    case TTimeMode::tmTotal:
      return FormatPlayTime(lengthMs);
  }
  return FormatPlayTime(positionMs);
}

QString TimeModeTip(TTimeMode mode) {
  switch (mode) {
    case TTimeMode::tmElapsed:
      break;
    case TTimeMode::tmRemaining:
      return QStringLiteral("Time left; click for the song's length");
    case TTimeMode::tmTotal:
      return QStringLiteral("Song length; click for the time played");
  }
  return QStringLiteral("Time played; click for the time left");
}

QString OpenFailureText(const QString& fileName, const QString& systemMessage,
                        const QString& cause) {
  const QString line = QFileInfo(fileName).fileName() + QStringLiteral(": ") + cause;
  return systemMessage.isEmpty() ? line : systemMessage + QLatin1Char('\n') + line;
}

QString OpenCauseOf(int errorNumber, const QString& reason) {
  return QString::fromStdString(CauseOfErrno(errorNumber, reason.toStdString()));
}

}  // namespace tvx::app
