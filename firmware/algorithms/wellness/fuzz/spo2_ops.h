#pragma once

// Operations of spo2_fuzz: raw batches for the SpO2 engine and session
// starts and stops.
//
//   kStart                                         a session starts
//   kStop                                          the session stops (flush, summary)
//   kBatch ch flags na np (dt x y z)×na (dt (hi lo)×3)×np
//                                                  a batch of channel ch % 3; flags bit
//                                                  0 a driver change; na, np % 27
//                                                  records (26 is refused); dt in ms
//                                                  after the previous record (0: a
//                                                  repeat, refused); x, y, z bytes × 128;
//                                                  PPG = base + 16-bit value × 4
//   kConfig a b                                    device calibration of channel 0

#include <cstdint>

namespace spo2_fuzz {

enum : uint8_t { kStart = 0, kStop = 1, kBatch = 2, kConfig = 3, kNumOps = 4 };
constexpr uint32_t kPpgBase = 60000;

}  // namespace spo2_fuzz
