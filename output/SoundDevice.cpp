/*
 * Converts volume and pan to linear gains, subtracting the pan in decibels before the conversion.
 */
#include "output/SoundDevice.h"

#include <cmath>

namespace tvx {

double VolumeToGain(int32_t hundredthsDb) {
  if (hundredthsDb >= 0) return 1.0;
  if (hundredthsDb <= kVolumeMin) return 0.0;
  return std::pow(10.0, hundredthsDb / 2000.0);
}

void StereoGains(int32_t volume, int32_t pan, double& left, double& right) {
  const int32_t leftCut = pan > 0 ? pan : 0;
  const int32_t rightCut = pan < 0 ? -pan : 0;
  // Volume -600 with pan 500 gives -1100, a gain of about 0.28.
  left = VolumeToGain(volume - leftCut);
  right = VolumeToGain(volume - rightCut);
}

}  // namespace tvx
