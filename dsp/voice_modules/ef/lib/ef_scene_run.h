// The EF library run on a scene as the adapter drives it: 20 ms frames of
// the given microphones and far channels through `process`, the three
// ports collected. Shared by the EF quality test and the tests that print
// EF beside another library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "voice/sonvyre_lib_api.h"
#include "voice/vx_signal_kit.h"

namespace ef_test {

struct Ports {
  std::vector<int16_t> primary, lec, nr;
};

// A scene's microphones: its own, the second 0.7 samples later and a
// third 1.4 samples later where there are three.
inline std::vector<std::vector<int16_t>> SceneMics(const std::vector<int16_t>& mic,
                                                   uint32_t count) {
  std::vector<std::vector<int16_t>> mics = {mic, vx::kit::FractionalDelay(mic, 0.7)};
  if (count > 2) mics.push_back(vx::kit::FractionalDelay(mic, 1.4));
  mics.resize(count);
  return mics;
}

// Frames through a library whose data memory is laid out for `rate` and
// these channel counts.
inline Ports ProcessFrames(const sonvyre_lib_api_t& lib, void* h, int32_t rate,
                           std::vector<std::vector<int16_t>> near,
                           std::vector<std::vector<int16_t>> far) {
  const size_t n = near[0].size(), frame = static_cast<size_t>(rate / 50);
  Ports o;
  for (auto* v : {&o.primary, &o.lec, &o.nr}) v->assign(n, 0);
  for (size_t at = 0; at + frame <= n; at += frame) {
    sonvyre_in_desc_t in{};
    in.samples = static_cast<uint32_t>(frame);
    in.bytes_per_sample = 2;
    for (size_t m = 0; m < near.size(); ++m) in.ptrs[m] = &near[m][at];
    for (size_t f = 0; f < far.size(); ++f) in.ptrs[SONVYRE_MAX_NEAR_PTRS + f] = &far[f][at];
    sonvyre_out_desc_t od{static_cast<uint32_t>(frame), 2, &o.primary[at], &o.lec[at], &o.nr[at]};
    EXPECT_EQ(lib.process(h, &od, 20, &in, 32), 0) << at;
  }
  return o;
}

}  // namespace ef_test
