// The window's pure rules: how a time, a knob position, an effect value and a
// click on the position track become what the window shows or the channel is
// given. No state and no widgets; callable from any thread.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input/FailureCauses.h"

namespace tvx::app {

// "%2.2u:%2.2u:%2.2u" of the hours, minutes and seconds in ms.
QString FormatPlayTime(int64_t ms);
// The volume knob's position (0 ... 10000) as hundredths of a decibel:
// round(ln(p + 1) x 1085.73) - 10000, from -10000 (silent) to 0 (full level).
int32_t KnobVolume(int position);
// The effect value labels.
QString PercentLabel(int value);  // speed and tempo: "+12%", "-10%"
QString PitchLabel(int tenths);   // "+1.5 st", "-12 st"
// With the fine tune: "-2 +13c", "+0 -9c"; the tenths' label when cents is 0.
QString PitchLabel(int tenths, int cents);
QString TrebleLabel(int value);  // "+100 %"
QString BassLabel(int value);    // "+1 %"
// The seek target of a release at x on a track width pixels wide, clamped to
// the file: 0 ... lengthMs.
uint32_t TrackSeekTarget(int32_t lengthMs, int x, int width);
// The seek target of the thumb at value (0 ... 100), clamped to the file.
uint32_t ThumbSeekTarget(int32_t lengthMs, int value);
// Milliseconds of the fades around pause, stop, seek and resume.
constexpr uint32_t kTransportFadeMs = 8;
// The position slider's value for a position: ms x 100 / length, truncating.
int PositionPercent(int32_t positionMs, int32_t lengthMs);

// The BPM label: the measured tempo, and once speed or tempo change it the
// tempo heard beside it ("120 → 144"); "---" before a measurement.
QString BpmLabelText(float measured, int speedPercent, int tempoPercent);
// The BPM label's tooltip: what it shows, the other tempos the detection
// found (candidates, shown the one on the label; a click moves to the next)
// and how to tap one; tapped: the label shows a tapped tempo.
QString BpmToolTip(const std::vector<float>& candidates, size_t shown, bool tapped);
// Tap tempo: taps at these times (ms, ascending) set the tempo from their mean
// interval once there are kMinTaps of them; a pause of kTapRestartMs or more
// (or a clock that went back) starts a new count (TapsAfter keeps what
// counts). 0 with fewer taps.
inline constexpr size_t kMinTaps = 4;
inline constexpr int64_t kTapRestartMs = 2'000;
void TapsAfter(std::vector<int64_t>& taps, int64_t nowMs);
float TappedBpm(const std::vector<int64_t>& taps);

// What the time display shows; a click on it moves to the next.
enum class TTimeMode { tmElapsed, tmRemaining, tmTotal };
TTimeMode NextTimeMode(TTimeMode mode);
// The time display's text: the position, the time left ("-00:01:05"), or the
// length.
QString TimeText(TTimeMode mode, int32_t positionMs, int32_t lengthMs);
// The time display's tooltip: what it shows now and what a click shows next.
QString TimeModeTip(TTimeMode mode);

// The one box of a file that failed to open: the system's own message, when
// there is one, as the first line, then "<name>: <cause>" (name without its
// folder).
QString OpenFailureText(const QString& fileName, const QString& systemMessage,
                        const QString& cause);
// The cause, in words, of a file that could not be opened at all (an errno
// value): "no such file", "permission denied", else the system's reason; the
// engine's words (input/FailureCauses.h), which tonvarix-cli says too.
QString OpenCauseOf(int errorNumber, const QString& reason);
// The cause of a file that opened but that no reader could play.
inline constexpr const char* kNotPlayableCause = kNotAudioCause;

}  // namespace tvx::app
