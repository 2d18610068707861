#pragma once

// Operations of hr_sync_fuzz: a stream of PPG and accelerometer batches for
// the heart-rate synchroniser, with window reads that run the one-second
// pipeline on every complete window.
//
//   kPpg count skew valid changed (hi lo)×count   PPG batch: signal A = base +
//                                                 16-bit value × 8; 40 ms per
//                                                 sample plus (skew - 128) ms
//   kAccel count stamped (x y z)×count            100 Hz batch (bytes × 128),
//                                                 without a timestamp when
//                                                 stamped is 0
//   kRead                                         windows to the pipeline
//   kReset                                        the synchroniser restarts
//   kMode m                                       heart-rate mode m % 7

#include <cstdint>

namespace hr_sync_fuzz {

enum : uint8_t { kPpg = 0, kAccel = 1, kRead = 2, kReset = 3, kMode = 4, kNumOps = 5 };
constexpr uint32_t kPpgBase = 600000;

}  // namespace hr_sync_fuzz
