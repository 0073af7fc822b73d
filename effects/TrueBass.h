// The bass enhancer, TDCTrueBass: adds the low-pass output of the shared
// enhancer filter. Declared with the treble enhancer in Enhancer.h.
#pragma once

#include "effects/Enhancer.h"
