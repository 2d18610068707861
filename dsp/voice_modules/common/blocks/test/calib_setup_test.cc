// Microphone gain calibrator: configuration rules and clamp, memory sizes,
// initial state, the calibration block and the result query.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "mmb_calib.h"

namespace {

// Checks everything around the frame process: which configurations are refused or repaired, how
// much memory is asked for, what mmb_init leaves behind, and how calibration blocks and results go
// in and out. Cfg1 and Cfg0 give a valid starting configuration for each mode, which the tests
// then break or adjust one step at a time. Calibrator sets up a state in zeroed memory, so tests
// can compare that memory as a whole or set work fields by hand. No frames are processed here;
// peaks come from loaded blocks or direct writes.
mmb_cfg_t Cfg1(int16_t mics) {
  mmb_cfg_t c;
  std::memset(&c, 0, sizeof(c));
  c.mics = mics;
  c.mode = 1;
  c.check = 16;
  mmb_hist_prm_t& t = c.tail.hist;
  t.power_thr = 1 << 20;
  t.floor_thr = 50;
  t.factor_a = 1536;
  t.factor_b = 2048;
  t.gap_factor = 4096;
  t.agree_limit = 512;
  t.thr_max = 100;
  t.thr_min = 20;
  t.valid_count = 200;
  t.valid_interval = 4;
  t.decay_interval = 0;
  t.amp_l = t.amp_b = t.pow_l = t.pow_b = 10;
  t.out_factor = 32000;
  t.out_limit1 = 4096;
  t.out_limit2 = 16384;
  return c;
}

mmb_cfg_t Cfg0(int16_t mics) {
  mmb_cfg_t c;
  std::memset(&c, 0, sizeof(c));
  c.mics = mics;
  c.mode = 0;
  c.check = 32;
  c.tail.floor.count = 1;
  c.tail.floor.shift = 3;
  // Both limits are inclusive: 8 to 63 is 56 bins, the divisor that InitialState expects.
  c.tail.floor.bands[0][0] = 8;
  c.tail.floor.bands[0][1] = 63;
  return c;
}

// st points into mem and mem belongs to this object, so do not copy it or resize mem while st is
// in use.
struct Calibrator {
  explicit Calibrator(const mmb_cfg_t& c) : cfg(c) {
    mmb_mem_size_t size;
    EXPECT_EQ(mmb_get_mem_size(&cfg, &size), 0);
    mem.assign(size.size / 8 + 1, 0);
    EXPECT_EQ(mmb_init(&st, &cfg, mem.data(), size.size), 0);
  }
  mmb_work1_t* w1() { return static_cast<mmb_work1_t*>(st->work); }
  mmb_work0_t* w0() { return static_cast<mmb_work0_t*>(st->work); }
  mmb_cfg_t cfg;
  std::vector<uint64_t> mem;
  mmb_state_t* st = nullptr;
};

TEST(CalibSetup, ConfigurationRules) {
  // Each row spoils one field of a valid configuration, so a refusal can only come from that
  // field.
  struct Row {
    const char* what;
    void (*edit)(mmb_cfg_t&);
  } rows[] = {
      {"9 microphones", [](mmb_cfg_t& c) { c.mics = 9; }},
      {"1 microphone", [](mmb_cfg_t& c) { c.mics = 1; }},
      {"mode 2", [](mmb_cfg_t& c) { c.mode = 2; }},
      {"check 24 in mode 1", [](mmb_cfg_t& c) { c.check = 24; }},
      {"check 32 in mode 1", [](mmb_cfg_t& c) { c.check = 32; }},
      {"hold option 2", [](mmb_cfg_t& c) { c.hold = 2; }},
      {"wide option -1", [](mmb_cfg_t& c) { c.wide = -1; }},
      {"negative trim", [](mmb_cfg_t& c) { c.trim = -1; }},
  };
  for (const Row& r : rows) {
    mmb_cfg_t c = Cfg1(3);
    r.edit(c);
    // The 77s show that a refused call leaves the caller's size record alone.
    mmb_mem_size_t size{77, 77};
    EXPECT_EQ(mmb_get_mem_size(&c, &size), 1) << r.what;
    EXPECT_EQ(size.size, 77u) << r.what;
    // Far more memory than three microphones need, so the refusal cannot be about size.
    std::vector<uint64_t> mem(4096, 0);
    mmb_state_t* st = nullptr;
    EXPECT_EQ(mmb_init(&st, &c, mem.data(), 4096 * 8), 1) << r.what;
    EXPECT_EQ(st, nullptr);
    EXPECT_EQ(mem[0], 0u);
  }
  mmb_cfg_t zero = Cfg0(2);
  // The check value belongs to the mode: 16 goes with mode 1 and 32 with mode 0, so each is wrong
  // in the other.
  zero.check = 16;
  mmb_mem_size_t size;
  EXPECT_EQ(mmb_get_mem_size(&zero, &size), 1);
  // A null pointer gives 2 and a bad configuration 1, so callers can tell the two apart.
  EXPECT_EQ(mmb_get_mem_size(nullptr, &size), 2);
  const mmb_cfg_t ok = Cfg1(2);
  EXPECT_EQ(mmb_get_mem_size(&ok, nullptr), 2);
  EXPECT_EQ(mmb_get_mem_size(&ok, &size), 0);
  EXPECT_EQ(size.zero, 0u);
}

TEST(CalibSetup, Sanitize) {
  mmb_cfg_t c = Cfg1(9);
  c.hold = 2;
  c.wide = -3;
  c.trim = -5;
  c.check = 3;
  c.tail.hist.floor_thr = 10;
  c.tail.hist.agree_limit = -1;
  c.tail.hist.amp_l = 0;
  c.tail.hist.pow_b = 500;
  // The second argument is the number of microphones available: 9 comes down to 3, while the other
  // fields move to the nearest allowed value or, like check, to the one value the mode accepts.
  EXPECT_EQ(mmb_config_sanitize(&c, 3), 0);
  EXPECT_EQ(c.mics, 3);
  EXPECT_EQ(c.hold, 1);
  EXPECT_EQ(c.wide, 0);
  EXPECT_EQ(c.trim, 0);
  EXPECT_EQ(c.check, 16);
  EXPECT_EQ(c.tail.hist.floor_thr, 50);
  EXPECT_EQ(c.tail.hist.agree_limit, 0);
  EXPECT_EQ(c.tail.hist.amp_l, 1);
  EXPECT_EQ(c.tail.hist.pow_b, 100);
  mmb_cfg_t one = Cfg0(5);
  EXPECT_EQ(mmb_config_sanitize(&one, 1), 0);
  // The minimum of two microphones wins over the smaller number available.
  EXPECT_EQ(one.mics, 2);
  EXPECT_EQ(one.check, 32);
  mmb_cfg_t bad = Cfg1(9);
  // An unknown mode is not repaired, because the meaning of the remaining fields depends on it.
  bad.mode = 2;
  EXPECT_EQ(mmb_config_sanitize(&bad, 3), 1);
  EXPECT_EQ(bad.mics, 9);  // refused: untouched
  EXPECT_EQ(mmb_config_sanitize(nullptr, 3), 1);
}

TEST(CalibSetup, MemorySizes) {
  const uint32_t mode0[] = {184, 240, 240};
  for (int16_t n = 2; n <= 4; ++n) {
    mmb_mem_size_t s1, s0;
    const mmb_cfg_t c1 = Cfg1(n), c0 = Cfg0(n);
    ASSERT_EQ(mmb_get_mem_size(&c1, &s1), 0);
    ASSERT_EQ(mmb_get_mem_size(&c0, &s0), 0);
    if (sizeof(void*) == 4) {  // the documented figures are those of the 32-bit layout
      EXPECT_EQ(s0.size, mode0[n - 2]) << n;
    }
    // Histogram mode: per pair two histograms, two windows of 30, the index
    // ring of 1000; per microphone two trackers of 2 x 100 BFP values.
    EXPECT_GT(s1.size, (uint32_t)(n - 1) * (124 + 244 + 480 + 1000) + n * 2 * 1600u) << n;
    // With two microphones the size must lie between 1848 + 6400 = 8248 and 2200 + 6800 + 1000 =
    // 10000 bytes. The slack leaves room for the fixed part and for wider pointers.
    EXPECT_LT(s1.size, (uint32_t)(n - 1) * 2200 + n * 3400u + 1000u) << n;
  }
  // Too little memory: refused, nothing written.
  mmb_cfg_t c = Cfg1(2);
  mmb_mem_size_t s;
  mmb_get_mem_size(&c, &s);
  std::vector<uint64_t> mem(s.size / 8 + 1, 0);
  mmb_state_t* st = nullptr;
  // One byte short is enough for a refusal.
  EXPECT_EQ(mmb_init(&st, &c, mem.data(), s.size - 1), 1);
  EXPECT_EQ(st, nullptr);
  for (uint64_t v : mem) ASSERT_EQ(v, 0u);
  // Here the size is right but the address is off by 4, so only the 8-byte alignment can be the
  // reason.
  EXPECT_EQ(mmb_init(&st, &c, reinterpret_cast<uint8_t*>(mem.data()) + 4, s.size), 1);
}

TEST(CalibSetup, InitialState) {
  Calibrator h(Cfg1(3));
  mmb_work1_t* w = h.w1();
  EXPECT_EQ(w->gate_thr, 30 << 17);  // 30 x 2^20 in Q28, as Q25
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(w->thr[p], 100);
    EXPECT_EQ(w->g31[p], 512);
    EXPECT_EQ(w->pk31[p], MMB_NO_PEAK);
    EXPECT_EQ(w->pk61[p], -1);
    EXPECT_EQ(w->gout[p], 8192);
    EXPECT_EQ(w->index[p].capacity, 1000);
    // Windows are stored two per pair, at 2 * p and 2 * p + 1.
    EXPECT_EQ(w->pair_windows[2 * p + 1].capacity, 30);
    EXPECT_EQ(w->pair_sub[2 * p].capacity, 4);
  }
  EXPECT_EQ(w->power_floors[2].values[99].mantissa, 100);
  EXPECT_EQ(w->power_floors[2].block_min[0].exponent, 28);
  EXPECT_EQ(w->ref_window.count, 0);
  Calibrator z(Cfg0(3));
  mmb_work0_t* w0 = z.w0();
  // vx_div_q32 also computes the expected value, so the test follows that function's rounding.
  EXPECT_EQ(w0->inv_bins, vx_div_q32(1, 56, 0));
  EXPECT_EQ(w0->ratio[2], 1 << 27);
  EXPECT_EQ(w0->countdown[1], 50);
  EXPECT_EQ(w0->gain[2], 8192);
}

// Builds a block byte by byte, lowest byte first: the mode, one gain per pair, then 31 counts per
// pair, which makes 2 + 126 * (n - 1) bytes. Each pair gets the same gain and a single filled bin.
// For n = 3, the second pair and bin 20, the count starts at 2 + 4 + 4 * 51 = 210.
std::vector<uint8_t> Block(int n, uint16_t mode, int16_t gout, int peak_bin, int32_t count) {
  std::vector<uint8_t> b(2 + 126 * (n - 1), 0);
  b[0] = (uint8_t)mode;
  b[1] = (uint8_t)(mode >> 8);
  for (int p = 0; p < n - 1; ++p) {
    b[2 + 2 * p] = (uint8_t)gout;
    b[3 + 2 * p] = (uint8_t)((uint16_t)gout >> 8);
    uint8_t* c = &b[2 + 2 * (n - 1) + 4 * (31 * p + peak_bin)];
    for (int k = 0; k < 4; ++k) c[k] = (uint8_t)((uint32_t)count >> (8 * k));
  }
  return b;
}

TEST(CalibSetup, CalibrationBlock) {
  Calibrator h(Cfg1(3));
  EXPECT_EQ(mmb_calibration_size(3), 254);
  // Checks before any copy.
  const std::vector<uint8_t> wrong_mode = Block(3, 0, 9000, 20, 500);
  EXPECT_EQ(mmb_set_calibration(wrong_mode.data(), h.st, 254), -1);
  const std::vector<uint8_t> good = Block(3, 1, 9000, 20, 500);
  EXPECT_EQ(mmb_set_calibration(good.data(), h.st, 253), -1);
  EXPECT_EQ(mmb_set_calibration(good.data(), h.st, 0), -1);
  EXPECT_EQ(mmb_set_calibration(nullptr, h.st, 254), -1);
  EXPECT_EQ(mmb_set_calibration(good.data(), nullptr, 254), -1);
  // Still the start value, so none of the refused blocks was copied in part.
  EXPECT_EQ(h.w1()->gout[0], 8192);
  // A block for another microphone count, or a length one past the block:
  // refused, and no byte of the state changes.
  const std::vector<uint64_t> before = h.mem;
  // Valid by itself, with its correct 128 bytes, but made for two microphones while this state has
  // three.
  const std::vector<uint8_t> two = Block(2, 1, 9000, 20, 500);
  EXPECT_EQ(mmb_set_calibration(two.data(), h.st, 128), -1);
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(mmb_set_calibration(longer.data(), h.st, 255), -1);
  EXPECT_EQ(mmb_set_calibration(wrong_mode.data(), h.st, 254), -1);
  EXPECT_EQ(mmb_set_calibration(good.data(), h.st, -254), -1);
  EXPECT_EQ(h.mem, before);
  // Accepted: GOUT and the counts loaded, the peak taken.
  ASSERT_EQ(mmb_set_calibration(good.data(), h.st, 254), 0);
  EXPECT_EQ(h.w1()->gout[1], 9000);
  EXPECT_EQ(h.w1()->narrow[31 + 20], 500);
  // 500 counts are well over the threshold of 100, so loading alone finds the peak, without a
  // single frame.
  EXPECT_EQ(h.w1()->pk31[1], 20);
  // Bins are 0.4 dB apart around bin 15: bin 20 is 2 dB up, and 512 * 1.259 is about 645.
  EXPECT_EQ(h.w1()->g31[1], 645);
  EXPECT_EQ(h.w1()->valid[1], 1);
  std::vector<uint8_t> back(254, 0xEE);
  // A buffer one byte too small yields 0, the number of bytes written, not an error code.
  EXPECT_EQ(mmb_get_calibration(h.st, back.data(), 253), 0);
  ASSERT_EQ(mmb_get_calibration(h.st, back.data(), 254), 254);
  EXPECT_EQ(back, good);
  // A peak below THR: PK31 stays none, the loaded GOUT is reported.
  Calibrator low(Cfg1(2));
  // 50 counts stay under the threshold of 100, so no peak is taken from this block.
  const std::vector<uint8_t> weak = Block(2, 1, 7000, 12, 50);
  ASSERT_EQ(mmb_set_calibration(weak.data(), low.st, 128), 0);
  EXPECT_EQ(low.w1()->pk31[0], MMB_NO_PEAK);
  int16_t info[2];
  int32_t len = 0;
  ASSERT_EQ(mmb_get_info(low.st, 1, info, 4, &len), 0);
  EXPECT_EQ(info[1], 7000);
  // Mode 0: every block refused, and nothing to read back.
  Calibrator zero(Cfg0(2));
  // The block's mode matches the state's here and is refused all the same: noise-floor mode does
  // not take calibration blocks.
  const std::vector<uint8_t> z0 = Block(2, 0, 8192, 15, 1);
  EXPECT_EQ(mmb_set_calibration(z0.data(), zero.st, 128), -1);
  const std::vector<uint8_t> z1 = Block(2, 1, 8192, 15, 1);
  EXPECT_EQ(mmb_set_calibration(z1.data(), zero.st, 128), -1);
  EXPECT_EQ(mmb_get_calibration(zero.st, back.data(), 254), 0);
}

TEST(CalibSetup, Query) {
  Calibrator h(Cfg1(3));
  h.w1()->gout[0] = 9000;
  h.w1()->gout[1] = 7000;
  int16_t out[4] = {0, 0, 0, 0};
  int32_t len = 0;
  // Lengths are in bytes: the count and two gains take three 16-bit values, 6 bytes, so 5 is too
  // small.
  EXPECT_EQ(mmb_get_info(h.st, 1, out, 5, &len), 1);
  EXPECT_EQ(mmb_get_info(h.st, 2, out, 6, &len), 1);
  EXPECT_EQ(mmb_get_info(nullptr, 1, out, 6, &len), 1);
  ASSERT_EQ(mmb_get_info(h.st, 1, out, 6, &len), 0);
  EXPECT_EQ(len, 6);
  EXPECT_EQ(out[0], 3);
  EXPECT_EQ(out[1], 9000);
  EXPECT_EQ(out[2], 7000);
  // A trim applies once the pair has had a peak.
  mmb_cfg_t t = Cfg1(2);
  t.trim = 4096;
  Calibrator tr(t);
  // Set by hand without a peak, so the first query must return it untrimmed.
  tr.w1()->gout[0] = 9000;
  ASSERT_EQ(mmb_get_info(tr.st, 1, out, 4, &len), 0);
  EXPECT_EQ(out[1], 9000);
  tr.w1()->pk31[0] = 15;
  ASSERT_EQ(mmb_get_info(tr.st, 1, out, 4, &len), 0);
  // 9000 * 4096 / 8192 = 4500.
  EXPECT_EQ(out[1], 4500);
  // Only queries have run since the peak was set, so mmb_get_info itself sets this latch and is
  // not a pure read.
  EXPECT_EQ(tr.w1()->ever_valid[0], 1);
  tr.w1()->pk31[0] = MMB_NO_PEAK;  // the latch holds
  ASSERT_EQ(mmb_get_info(tr.st, 1, out, 4, &len), 0);
  EXPECT_EQ(out[1], 4500);
  // Mode 0: the mode-0 gains.
  Calibrator z(Cfg0(3));
  // Mode 0 gains are stored by microphone, so gain[2] is answered in entry 2 without the shift by
  // one that the pair arrays need.
  z.w0()->gain[2] = 12345;
  ASSERT_EQ(mmb_get_info(z.st, 1, out, 6, &len), 0);
  EXPECT_EQ(out[2], 12345);
  EXPECT_EQ(out[1], 8192);
}

}  // namespace
