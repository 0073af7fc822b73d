#include "app/dialogs/savecommand.h"

#include <array>

namespace tvx::app {

namespace {

constexpr std::array<const char*, kBitrateCount> kBitrateTexts = {"96",  "112", "128", "160",
                                                                  "192", "224", "256", "320"};

}  // namespace

bool BitrateText(int32_t ordinal, std::string& text) {
  if (ordinal < 0 || ordinal >= kBitrateCount) return false;
  text = kBitrateTexts[static_cast<size_t>(ordinal)];
  return true;
}

int32_t BitrateKbps(int32_t ordinal) {
  std::string text;
  return BitrateText(ordinal, text) ? std::stoi(text) : 0;
}

int32_t FileKindOf(int32_t filterIndex) { return filterIndex == 1 ? 1 : 2; }

std::string CompanionQuestion(const std::string& companion) {
  return "\"" + companion +
         "\" already exists. The CD+G companion of this save would replace it. Replace it?";
}

}  // namespace tvx::app
