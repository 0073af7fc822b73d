// The treble enhancer, TDCTrebleEnhancer: adds the high-pass output of the
// shared enhancer filter. Declared with the bass enhancer in Enhancer.h.
#pragma once

#include "effects/Enhancer.h"
