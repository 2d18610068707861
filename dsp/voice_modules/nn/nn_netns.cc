// Set-up of the network path's noise suppression: the noise estimator, the
// suppression gain's band table and weight profile, the taper corners.
#include <algorithm>
#include <cstring>

#include "nn_bytes.h"
#include "voice/nn_library.h"
#include "vx_compat.h"

namespace {

using nn_internal::Get16;
using nn_internal::Get32;
using nn_internal::Round8;

int16_t Sat16(int64_t v) {
  return static_cast<int16_t>(std::min<int64_t>(std::max<int64_t>(v, -32768), 32767));
}

// Critical-band edges in Hz: 16 bands at 8000 Hz, 19 above.
constexpr int32_t kBandEdges[19] = {220,  315,  405,  530,  655,  780,  940,  1095, 1280, 1500,
                                    1750, 2030, 2345, 2720, 3155, 4015, 5315, 6405, 8000};

// The record's corner bins: the apply step holds records 11 and 13's
// frequencies as bins already, limited to the bin range here.
int16_t CornerBin(const uint8_t* rec, uint32_t off, int32_t bins) {
  return static_cast<int16_t>(std::min<int32_t>(std::max<int32_t>(Get16(rec, off), 0), bins - 1));
}

}  // namespace

extern "C" {

int16_t nn_freq_to_bin(int32_t frequency, int32_t rate, int32_t bins2) {
  if (rate <= 0) return 0;
  const int64_t ratio = (static_cast<int64_t>(frequency) << 16) / rate;  // Q16
  return Sat16((ratio * bins2 + (1 << 15)) >> 16);
}

int32_t nn_counter_reset(const void* settings, uint32_t* counter) {
  if (settings == nullptr || counter == nullptr) return -1;
  counter[0] = counter[1] = counter[2] = 0;
  return 0;
}

uint32_t nn_noise_estimator_init(NnConfig* c, void* memory, int32_t bins, uint32_t /*rate*/) {
  const uint32_t n = static_cast<uint32_t>(bins);
  const uint32_t size = Round8(sizeof(NnNoiseEstimator)) + 5 * Round8(4 * n) + Round8(2 * n);
  if (memory == nullptr) return size;
  std::memset(memory, 0, size);
  auto* e = static_cast<NnNoiseEstimator*>(memory);
  uint8_t* at = static_cast<uint8_t*>(memory) + Round8(sizeof(NnNoiseEstimator));
  for (auto& a : e->arrays) {
    a = reinterpret_cast<int32_t*>(at);
    at += Round8(4 * n);
  }
  e->weights = reinterpret_cast<int16_t*>(at);
  e->corners[0] = CornerBin(c->rec11, 52, bins);
  e->corners[1] = CornerBin(c->rec11, 56, bins);
  const int32_t level = static_cast<int32_t>(Get32(c->rec11, 36));
  const int32_t root = vx_sqrt_q32(level, 16, 13);
  const int32_t scaled =
      static_cast<int32_t>((static_cast<int64_t>(root) * Get16(c->rec11, 68) + (1 << 14)) >> 15);
  for (uint32_t k = 0; k < n; ++k) {
    e->arrays[0][k] = level;
    e->arrays[1][k] = scaled;
  }
  e->blockCounts[0] = e->blockCounts[1] = 16;
  e->header[0] = e->header[1] = Get16(c->rec11, 28);
  return size;
}

uint32_t nn_ns_gain_init(NnConfig* c, void* memory, int32_t bins, uint32_t sample_rate) {
  const uint32_t n = static_cast<uint32_t>(bins);
  const uint32_t size = Round8(sizeof(NnNsGain)) + 3 * Round8(2 * n);
  if (memory == nullptr) return size;
  std::memset(memory, 0, size);
  auto* g = static_cast<NnNsGain*>(memory);
  uint8_t* at = static_cast<uint8_t*>(memory) + Round8(sizeof(NnNsGain));
  g->weights = reinterpret_cast<int16_t*>(at);
  g->gainsA = reinterpret_cast<int16_t*>(at + Round8(2 * n));
  g->gainsB = reinterpret_cast<int16_t*>(at + 2 * Round8(2 * n));
  const int32_t rate = static_cast<int32_t>(std::min<uint32_t>(sample_rate, 16000));
  const uint8_t* r = c->rec13;
  for (int i = 0; i < 4; ++i) {
    const uint32_t offs[4] = {4, 8, 12, 32};
    g->corners[i] = CornerBin(r, offs[i], bins);
  }
  g->bandCount = sample_rate > 8000 ? 19 : 16;
  const int32_t bins2 = 2 * (bins - 1);
  int16_t prev = 0;
  for (int b = 0; b < g->bandCount; ++b) {
    const int16_t edge = nn_freq_to_bin(std::min(kBandEdges[b], rate / 2), rate, bins2);
    g->bandEdge[b] = edge;
    const int32_t width = std::max<int32_t>(edge - prev, 1);
    g->bandRecip[b] = (1 << 17) / width;  // Q17
    prev = edge;
  }
  const int16_t w0 = Get16(r, 16);
  const int16_t w1 = Get16(r, 18);
  const int16_t w2 = Get16(r, 20);
  for (int32_t k = 0; k < bins; ++k) {
    int16_t w;
    if (k < g->corners[0]) {
      w = w0;
    } else if (k <= g->corners[1]) {
      w = w1;
    } else if (k <= g->corners[2]) {
      const int32_t span = std::max<int32_t>(g->corners[2] - g->corners[1], 1);
      w = Sat16(w1 + static_cast<int64_t>(w2 - w1) * (k - g->corners[1]) / span);
    } else {
      w = w2;
    }
    g->weights[k] = w;
    g->gainsA[k] = Get16(r, 22);
    g->gainsB[k] = Get16(r, 22);
  }
  return size;
}

void nn_taper_init(NnConfig* c, NnNsGain* gain, int32_t bins, uint32_t /*rate*/) {
  if (gain == nullptr) return;
  const uint32_t offs[3] = {56, 60, 64};
  for (int i = 0; i < 3; ++i) gain->taper[i] = CornerBin(c->rec13, offs[i], bins);
}

}  // extern "C"
