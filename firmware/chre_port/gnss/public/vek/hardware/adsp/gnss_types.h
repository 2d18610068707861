#pragma once

// The GNSS records the DSP's location client sends are the context hub's
// own (chre/gnss.h); the allocator hands out a measurement event with its
// measurements as a ChreGnssDataEventWrapper.

#include "chre/gnss.h"
#include "chre/target_platform/gnss_providers.h"
