// The treble enhancer, TDCTrebleEnhancer: adds the high-pass output of the
// shared enhancer filter. Declared with the bass enhancer in dspEnhancer.h.
#pragma once

#include "effects/dspEnhancer.h"
