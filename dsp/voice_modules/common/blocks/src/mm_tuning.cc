// Tuning validators of the multi-microphone blocks: every field forced into
// its legal range in place, rules applied in order; and block B's defaults.
#include <string.h>

#include <initializer_list>

#include "mm_blocks.h"
#include "mm_direction.h"

namespace {

int16_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  return (int16_t)(v < lo ? lo : v > hi ? hi : v);
}
int16_t Max16(int32_t a, int32_t b) { return (int16_t)(a > b ? a : b); }
int32_t Min32(int32_t a, int32_t b) { return a < b ? a : b; }

int32_t Get32(const int16_t* w, int32_t i) {
  int32_t v;
  memcpy(&v, w + i, sizeof(v));
  return v;
}
void Set32(int16_t* w, int32_t i, int32_t v) { memcpy(w + i, &v, sizeof(v)); }

void Fill32(int16_t* block, int32_t byte, int32_t count, int32_t v) {
  uint8_t* p = reinterpret_cast<uint8_t*>(block) + byte;
  for (int32_t k = 0; k < count; ++k) memcpy(p + 4 * k, &v, sizeof(v));
}

}  // namespace

extern "C" {

int32_t mm_validate_tuning_a(int16_t* w, int32_t mode, int32_t bins, int32_t n) {
  if (w == nullptr) return -1;
  const int32_t b = bins == 257 ? 256 : 128, l = bins == 257 ? 252 : 124;
  w[96] = Clamp(w[96], 1, n);
  w[4] = Clamp(w[4], 1, l);
  w[6] = Clamp(w[6], 1, l);
  w[5] = Max16(Min32(w[5], b), w[4] + 4);
  w[7] = Max16(Min32(w[7], b), w[6] + 4);
  w[26] = Max16(w[26], 1);
  w[100] = Max16(Min32(w[100], n), 1);
  w[97] = Max16(Min32(w[97], n), 1);
  w[117] = Clamp(w[117], 1, 180);
  if (mode == 1) {
    w[154] = Clamp(w[154], 1, 200);
    w[59] = Clamp(w[59], 0, 1);
    w[2] = 6;
    w[3] = 31;
    const int32_t v = Get32(w, 28);
    Set32(w, 28, v > 66000 ? v : 66000);
    w[61] = 2;
  } else if (mode == 0) {
    w[2] = 3;
    w[3] = 61;
    w[61] = 1;
    w[59] = 0;
  } else {
    return -1;
  }
  w[63] = Clamp(w[63], 1, 400);
  w[62] = Clamp(w[62], 1, 400);
  return 0;
}

void mm_validate_tuning_b(int16_t* w, int32_t n) {
  if (w == nullptr) return;
  const int32_t m = n == 257 ? 513 : 257;
  w[2] = Clamp(w[2], 0, 5);
  for (int32_t i = 3; i <= 7; ++i) w[i] = Clamp(w[i], 0, 1);
  for (int32_t i : {10, 12}) {
    const int32_t v = Get32(w, i);
    Set32(w, i, v < 0 ? 0 : v > 0x64000000 ? 0x64000000 : v);
  }
  w[8] = Clamp(w[8], 0, Min32(n - 1, 256));
  w[14] = Max16(Min32(w[14], n), 1);
  w[15] = Max16(w[14], Min32(w[15], n));
  w[16] = Max16(Min32(w[16], n), 1);
  w[17] = Max16(w[16], Min32(w[17], n));
  w[18] = Max16(w[18], 0);
  w[19] = Max16(w[19], 0);
  w[20] = Max16(w[20], 10);
  w[21] = Max16(Min32(w[18] + w[20], 32767), w[21]);
  w[22] = Max16(w[22], 10);
  w[23] = Max16(Min32(w[18] + w[22], 32767), w[23]);
  w[24] = Clamp(w[24], 0, 32);
  w[25] = Clamp(w[25], 1, m);
  w[26] = Max16(w[25], Min32(w[26], m));
  w[27] = Max16(Min32(w[27], Min32(w[23] - w[18], 32767)), 1);
  for (int32_t i : {28, 30, 32}) {
    const int32_t v = Get32(w, i);
    Set32(w, i, v < 0 ? 0 : v);
  }
  for (int32_t i = 34; i <= 62; ++i) w[i] = Clamp(w[i], 0, 16384);
}

int32_t mm_validate_tuning_c(int16_t* w, int32_t /*unused*/, int32_t n) {
  if (w == nullptr) return -1;
  w[7] = Max16(w[7], 0);
  w[20] = Max16(w[20], 0);
  w[8] = Max16(w[8], w[7]);
  w[21] = Max16(w[21], w[20]);
  if ((w[0] & 0x40) != 0) {
    w[9] = Clamp(w[9], 0, 16384);
    w[11] = Clamp(w[11], 0, 16384);
  }
  w[13] = Clamp(w[13], 0, n);
  w[14] = Max16(Min32(w[14], n), w[13]);
  // First and last bin within the direction record's bin_direction (bins
  // 1..255), also on a 513-bin frame.
  w[13] = (int16_t)Min32(w[13], MM_DIR_TRACK_BINS);
  w[14] = (int16_t)Min32(w[14], MM_DIR_TRACK_BINS);
  w[16] = Max16(Min32(w[16], n), w[14]);
  w[15] = Clamp(w[15], 0, w[13]);
  return 0;
}

int32_t mm_validate_tuning_d(int16_t* w, int32_t /*unused*/, int32_t n) {
  if (w == nullptr) return -1;
  for (int32_t i : {17, 18, 19, 20, 22, 25}) w[i] = Max16(Min32(w[i], n), 1);
  w[23] = Clamp(w[23], 0, 3);
  w[26] = Clamp(w[26], 0, 3);
  w[24] = Clamp(w[24], 0, 2);
  return 0;
}

int32_t mm_validate_band_edges(int16_t* edges, int32_t /*n*/) {
  if (edges == nullptr) return -1;
  // The band index moves at most one step per bin, so bin i is in band i or
  // below and only band 0's 13-tap window can reach below bin 0: bins 1..5
  // leave band 0 when the first edge is at most 1.
  if (edges[0] > 1) edges[0] = 1;
  return 0;
}

void mm_default_tuning_b(int16_t* w, int32_t n) {
  if (w == nullptr) return;
  w[0] = 29;
  w[2] = 2;
  w[3] = 1;
  for (int32_t i = 4; i <= 7; ++i) w[i] = 1;
  w[8] = (int16_t)(n - 1);
  Set32(w, 10, 0);
  Set32(w, 12, 0);
  w[14] = 1;
  w[15] = (int16_t)n;
  w[16] = 1;
  w[17] = (int16_t)n;
  w[18] = 0;
  w[19] = 2048;
  w[20] = 10;
  w[21] = 100;
  w[22] = 50;
  w[23] = 100;
  w[24] = 8;
  w[25] = 1;
  w[26] = (int16_t)n;
  w[27] = 50;
  Set32(w, 28, 16384);
  Set32(w, 30, 93061);
  Set32(w, 32, 262144);
  w[34] = 4096;
  w[35] = 3000;
  w[36] = 10000;
  for (int32_t i = 37; i <= 62; ++i) w[i] = 16384;
  // State behind the words: five groups of three 256-value arrays at 1.0
  // (Q24) from byte 128, then fifteen arrays of 256 zeros from byte 15488.
  Fill32(w, 128, 5 * 3 * 256, 0x1000000);
  Fill32(w, 15488, 15 * 256, 0);
}

}  // extern "C"
