#include "wellness_records/rr_codes.h"

#include "wellness/algo.h"

const int16_t kRrDifferenceTable[RR_TABLE_SIZE] = {
    -520, -420, -368, -322, -288, -257, -228, -200, -173, -156, -140, -127,
    -116, -105, -94,  -83,  -72,  -61,  -50,  -40,  -30,  -20,  -10,  0,
    10,   20,   30,   40,   50,   61,   72,   83,   94,   105,  116,  127,
    140,  156,  173,  200,  228,  257,  288,  322,  368,  420,  520,  800};

uint8_t rr_mean_byte(uint32_t mean_ms) {
  const uint32_t b = (mean_ms + 4) / 8;
  return (uint8_t)(b > 255 ? 255 : b);
}

uint32_t rr_rounded_mean(uint32_t mean_ms) { return (mean_ms + 4) / 8 * 8; }

uint8_t rr_code(uint32_t rounded_mean_ms, uint32_t rr_ms) {
  const int64_t diff = (int64_t)rounded_mean_ms - (int64_t)rr_ms;
  for (uint8_t j = 0; j < RR_TABLE_SIZE; ++j) {
    if (diff <= kRrDifferenceTable[j]) return j;
  }
  return 0;
}

int rr_gap_codes(uint32_t dt_ms, uint8_t out[2]) {
  const uint32_t n = dt_ms / 1024;
  if (n > RR_MAX_GAP_STEPS) return ALGO_EINVAL;
  out[0] = (uint8_t)(RR_GAP_CODE + n);
  out[1] = (uint8_t)((dt_ms % 1024) / 16);
  return ALGO_OK;
}
