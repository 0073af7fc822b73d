#include "tempo/KeyDetect.h"

#include <dsp/keydetection/GetKeyMode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "input/cbAudioFileRead.h"
#include "tempo/ReaderPass.h"

namespace tvx {

namespace {

constexpr const char* kTonics[12] = {"C",  "C#", "D",  "Eb", "E",  "F",
                                     "F#", "G",  "Ab", "A",  "Bb", "B"};
// The estimator's settings: concert pitch, and the frames (of its hop) its
// chroma is averaged over and its key median-filtered over.
constexpr float kTuningHz = 440.0f;
constexpr double kChromaAverage = 10.0;
constexpr double kMedianFrames = 10.0;
// The estimator decimates by 8 and looks up to about 1.4 kHz: below this rate
// it sees past the decimated band, so slower streams reach it upsampled by a
// whole factor, linearly: their images lie far above what the decimation
// keeps, and are low.
constexpr int32_t kMinRate = 22050;
// An offset below this many cents is not shown: far below what is heard, and
// the whole-percent speeds never hit a semitone exactly.
constexpr int32_t kHiddenCents = 2;

}  // namespace

std::string KeyName(const TMusicKey& key) {
  return std::string(kTonics[((key.tonic % 12) + 12) % 12]) + (key.minor ? " minor" : " major");
}

double HeardShiftSemitones(int32_t pitchTenths, double speedPercent) {
  return 12.0 * std::log2(1.0 + speedPercent / 100.0) + pitchTenths / 10.0;
}

THeardKey HeardKey(const TMusicKey& key, double shiftSemitones) {
  const long whole = std::lround(shiftSemitones);
  THeardKey heard;
  heard.key.tonic = static_cast<int>(((key.tonic + whole) % 12 + 12) % 12);
  heard.key.minor = key.minor;
  heard.cents = static_cast<int32_t>(std::lround((shiftSemitones - whole) * 100.0));
  return heard;
}

std::string HeardKeyText(const TMusicKey& key, double shiftSemitones) {
  if (std::fabs(shiftSemitones) * 100.0 < kHiddenCents) return KeyName(key);
  const THeardKey heard = HeardKey(key, shiftSemitones);
  std::string text = KeyName(key) + " \u2192 " + KeyName(heard.key);
  if (std::abs(heard.cents) < kHiddenCents) return text;
  if (heard.cents > 0) text += " +" + std::to_string(heard.cents) + " ct";
  if (heard.cents < 0) text += " \u2212" + std::to_string(-heard.cents) + " ct";
  return text;
}

TKey::TKey(TConvertReader& reader) : FReader(reader) {}

TKey::~TKey() {
  FWorker.Cancel();
  FWorker.Wait();
}

void TKey::Start() {
  FWorker.Start([this] { Run(); });
}

void TKey::Wait() { FWorker.Wait(); }

// The estimator takes overlapping blocks of the mono mix, one per hop, and
// gives for each the strength of every key (0 ... 11 major from C, 12 ... 23
// minor) over its last few seconds; the file's key is the one strongest over
// the whole file. Its own key per block follows the chords: on cadences of
// I IV V it names IV for whole pieces, the sum does not.
void TKey::Measure() {
  const TPassFormat format = PassFormat(FReader);
  const int32_t repeat = (kMinRate + format.rate - 1) / format.rate;
  GetKeyMode estimator(format.rate * repeat, kTuningHz, kChromaAverage, kMedianFrames);
  const size_t blockSize = estimator.getBlockSize();
  const size_t hop = estimator.getHopSize();
  std::vector<double> window(blockSize), block(blockSize);
  size_t filled = 0;
  double last = 0.0;  // the sample before, to interpolate from
  std::array<double, 24> sums{};
  const double scale = 1.0 / (32768.0 * format.channels);
  FResult.Canceled =
      !ReadWholeStream(FReader, FWorker, kBlockBytes, [&](const int16_t* samples, int32_t frames) {
        for (int32_t f = 0; f < frames; ++f) {
          int32_t sum = 0;
          for (int32_t c = 0; c < format.channels; ++c) sum += samples[f * format.channels + c];
          const double now = sum * scale;
          for (int32_t r = 1; r <= repeat; ++r) {
            window[filled++] = last + (now - last) * r / repeat;
            if (filled < blockSize) continue;
            std::copy(window.begin(), window.end(), block.begin());  // it may work in place
            estimator.process(block.data());
            const double* strengths = estimator.getKeyStrengths();
            for (size_t k = 0; k < sums.size(); ++k)
              if (std::isfinite(strengths[k])) sums[k] += strengths[k];
            std::copy(window.begin() + static_cast<std::ptrdiff_t>(hop), window.end(),
                      window.begin());
            filled = blockSize - hop;
          }
          last = now;
        }
      });
  const auto best = std::max_element(sums.begin(), sums.end());
  if (!(*best > 0.0)) return;
  const int key = static_cast<int>(best - sums.begin());
  FResult.Found = true;
  FResult.Key.tonic = key % 12;
  FResult.Key.minor = key >= 12;
}

void TKey::Run() {
  RunAndRewind(FReader, FResult, "The key detection failed.", [this] {
    Measure();
    if (FResult.Canceled) return;
    FResult.Text = FResult.Found ? KeyName(FResult.Key) : "---";
    FResult.Ok = true;
  });
  // Last: from here on the worker may be destroyed by its owner.
  FWorker.Finish(OnFinish, FResult);
}

}  // namespace tvx
