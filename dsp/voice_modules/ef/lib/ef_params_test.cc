// The EF library's tuning payloads, driven through its table as the adapter
// drives it: stored on set, applied at the data-size query, limited and
// read back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "ef_lib_impl.h"
#include "ef_params.h"
#include "voice/vx_harness.h"
#include "voice/vx_module_entries.h"

namespace {

using vx::testing::Bytes;
using vx::testing::GuardedPayload;

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);

struct alignas(16) Instance {
  uint8_t bytes[EF_LIB_MEM_SIZE];
};

void Put16(std::vector<uint8_t>* p, uint32_t off, int32_t v) {
  const int16_t h = static_cast<int16_t>(v);
  std::memcpy(p->data() + off, &h, 2);
}
void Put32(std::vector<uint8_t>* p, uint32_t off, int32_t v) {
  std::memcpy(p->data() + off, &v, 4);
}
int16_t Get16(const std::vector<uint8_t>& p, uint32_t off) {
  int16_t h;
  std::memcpy(&h, p.data() + off, 2);
  return h;
}
int32_t Get32(const std::vector<uint8_t>& p, uint32_t off) {
  int32_t w;
  std::memcpy(&w, p.data() + off, 4);
  return w;
}

class EfParams : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kLib.init(&h_, mem_.get(), EF_LIB_MEM_SIZE, nullptr), 0);
  }
  ef_lib_t* lib() { return static_cast<ef_lib_t*>(h_); }
  const ef_core_named_t& cfg() { return lib()->f.cfg.f; }
  int32_t Set(uint32_t id, const std::vector<uint8_t>& p) {
    return kLib.set_param(h_, id, const_cast<uint8_t*>(p.data()), static_cast<uint32_t>(p.size()));
  }
  int32_t SetWord(uint32_t id, uint32_t w) { return kLib.set_param(h_, id, &w, 4); }
  int32_t SetIo(uint32_t rate, uint32_t near = 2) {
    const sonvyre_io_cfg_t io = {20, 16, rate, near, 1, 3, 0};
    return kLib.set_param(h_, SONVYRE_PID_IO_CFG, const_cast<sonvyre_io_cfg_t*>(&io), sizeof(io));
  }
  int32_t Get(uint32_t id, std::vector<uint8_t>* out, uint32_t size, uint32_t* actual = nullptr) {
    out->assign(size, 0xCC);
    uint32_t a = 0;
    const int32_t r = kLib.get_param(h_, id, out->data(), size, actual == nullptr ? &a : actual);
    return r;
  }
  // The adapter's size query: applies what is pending.
  int32_t Query() {
    uint32_t size = 0, actual = 0;
    return kLib.get_param(h_, SONVYRE_PID_DATA_SIZE, &size, 4, &actual);
  }
  // A feature-flag word through the record head (PID 2).
  void SetFlags(uint32_t flags0) {
    std::vector<uint8_t> p2(24, 0);
    Put32(&p2, 0, static_cast<int32_t>(flags0));
    ASSERT_EQ(Set(2, p2), 0);
  }

  std::unique_ptr<Instance> mem_;
  void* h_ = nullptr;
};

TEST_F(EfParams, SetAndGetTable) {
  std::vector<uint8_t> out;
  uint32_t actual = 0;
  // PID 6 of 2952 bytes: the last word is filled in, the read gives 2956.
  std::vector<uint8_t> p6(2952, 0x11);
  ASSERT_EQ(Set(6, p6), 0);
  ASSERT_EQ(Get(6, &out, 2956, &actual), 0);
  EXPECT_EQ(actual, 2956u);
  EXPECT_EQ(static_cast<uint32_t>(Get32(out, 2952)), 0x38A423E8u);
  EXPECT_EQ(out[2951], 0x11);
  // PID 4 before any set: the configuration's payload, bit 1 stays clear.
  // The front end alone: the suppression path would refuse the PID 6 of
  // 0x11 bytes.
  SetFlags(EF_F0_LEC_TD);
  ASSERT_EQ(SetIo(16000), 0);
  ASSERT_EQ(Query(), 0);
  ASSERT_EQ(Get(4, &out, 248, &actual), 0);
  EXPECT_EQ(actual, 248u);
  EXPECT_EQ(Get16(out, 40), 576);  // taps of the first path
  EXPECT_EQ(Get16(out, 6), 100);   // far high-pass frequency
  EXPECT_EQ(lib()->f.received & 2u, 0u);
  // 0x100A reads 0 whatever 0x1009 holds; 0x1009 gives the stored word.
  ASSERT_EQ(SetWord(0x1009, 3), 0);
  ASSERT_EQ(Get(0x100A, &out, 4), 0);
  EXPECT_EQ(Get32(out, 0), 0);
  ASSERT_EQ(Get(0x1009, &out, 4), 0);
  EXPECT_EQ(Get32(out, 0), 3);
  // PID 25 before its handle: nothing to give.
  EXPECT_EQ(Get(25, &out, 4), 1);
  // PID 18 of 40 bytes keeps the first 36.
  std::vector<uint8_t> p18(40);
  for (size_t i = 0; i < p18.size(); ++i) p18[i] = static_cast<uint8_t>(i + 1);
  ASSERT_EQ(Set(18, p18), 0);
  ASSERT_EQ(Get(18, &out, 36, &actual), 0);
  EXPECT_EQ(actual, 36u);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), p18.begin()));
  // Wrong sizes give 3 and leave the mask; ids no table lists give 1.
  const uint32_t mask = lib()->f.received;
  struct Bad {
    uint32_t id, size;
    int32_t result;
  } bad[] = {{2, 16, 3},  {4, 247, 3},      {6, 2955, 3},     {10, 53, 3},
             {18, 35, 3}, {0x1001, 220, 3}, {0x1016, 284, 3}, {0x1005, 2, 3},
             {3, 24, 1},  {15, 4, 1},       {0x1010, 4, 1}};
  for (const Bad& b : bad) {
    EXPECT_EQ(Set(b.id, std::vector<uint8_t>(b.size, 0)), b.result) << std::hex << b.id;
  }
  EXPECT_EQ(lib()->f.received, mask);
  EXPECT_EQ(Get(4, &out, 247), 3);
  EXPECT_EQ(Get(15, &out, 64), 1);
  EXPECT_EQ(Get(0x1018, &out, 64), 1);
  ASSERT_EQ(Get(0x1000, &out, 8), 0);
  EXPECT_EQ(static_cast<uint32_t>(Get32(out, 4)), 0x0B000200u);
}

// Calibration lists (0x100E): the whole list is checked against its
// payload before any record is loaded; foreign records are skipped by
// their length.
TEST_F(EfParams, CalibrationList) {
  auto list = [](std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); };
  // Not enabled (bit 27 clear): ignored.
  EXPECT_EQ(Set(0x100E, list({1, 0, 1, 0x10, 0xFF, 0})), 0);
  SetFlags(EF_F0_LEC_TD | EF_F0_MODEL_LAYERS);
  ASSERT_EQ(SetIo(16000), 0);
  ASSERT_EQ(Query(), 0);
  ASSERT_NE(cfg().flags0 & EF_F0_MODEL_LAYERS, 0u);
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    int32_t result;
  } cases[] = {
      {"no count", list({1}), 3},
      {"count only", list({0, 0}), 0},
      {"count past the records", list({2, 0, 0x22, 0x22, 1, 0, 7}), 3},
      {"length past the payload", list({1, 0, 0x22, 0x22, 0xFF, 0x7F, 1, 2, 3}), 3},
      {"half a record header", list({1, 0, 0x01, 0x10}), 3},
      // A foreign 8-byte record whose data looks like a calibration record.
      {"foreign only", list({1, 0, 0x22, 0x22, 8, 0, 0x01, 0x10, 2, 0, 9, 9, 9, 9}), 0},
      // ... then a calibration record: it is reached, and no calibrator is laid out.
      {"foreign then calibration",
       list({2, 0, 0x22, 0x22, 8, 0, 0x01, 0x10, 2, 0, 9, 9, 9, 9, 0x01, 0x10, 2, 0, 1, 0}), 2},
  };
  for (const Case& c : cases) {
    GuardedPayload g(Bytes(c.payload.begin(), c.payload.end()));
    const apmi_buf_t b = g.Buf();
    EXPECT_EQ(kLib.set_param(h_, 0x100E, b.data_ptr, b.actual_data_len), c.result) << c.what;
  }
  std::vector<uint8_t> out;
  uint32_t actual = 0;
  ASSERT_EQ(Get(0x100D, &out, 4), 0);
  EXPECT_EQ(Get32(out, 0), 402);
  EXPECT_EQ(Get(0x100E, &out, 402, &actual), 2);
  EXPECT_EQ(actual, 2u);
}

TEST_F(EfParams, BinRecordBands) {
  ASSERT_EQ(SetIo(16000), 0);
  struct Case {
    int16_t n, stored;
    int k, r;
  } cases[] = {{40, 40, 1, 8}, {100, 100, 3, 4}, {200, 128, 4, 0}, {20, 20, 0, 0}};
  for (const Case& c : cases) {
    std::vector<uint8_t> p(284, 0);
    Put16(&p, 158, c.n);
    Put16(&p, 164, 777);
    for (int b = 0; b < 32; ++b) {
      Put32(&p, 28 + 4 * b, 100000 + b);
      Put16(&p, 176 + 2 * b, 1000 + b);
    }
    ASSERT_EQ(Set(0x1001, p), 0);
    ASSERT_EQ(Query(), 0);
    const ef_tuning_t& t = cfg().tun;
    int16_t n;
    std::memcpy(&n, t.bins + 158, 2);
    // 20 is raised to the least band count.
    EXPECT_EQ(n, c.n == 20 ? 20 : c.stored) << c.n;
    const int n_eff = n;
    const int k = n_eff >> 5, r = n_eff & 31;
    if (c.n != 20) {
      EXPECT_EQ(k, c.k);
      EXPECT_EQ(r, c.r);
    }
    for (int i = 0; i < n_eff && k > 0; ++i) {
      const int band = i < 32 * k ? i / k : 31;
      ASSERT_EQ(t.band32[i], 100000 + band) << c.n << " entry " << i;
      ASSERT_EQ(t.band16b[i], 1000 + band) << c.n << " entry " << i;
      ASSERT_EQ(t.band32_copy[i], 100000 + band);
    }
    EXPECT_EQ(t.band16a[0], 777);
    EXPECT_EQ(t.band16a[512], 777);
    std::vector<uint8_t> out;
    ASSERT_EQ(Get(0x1001, &out, 284), 0);
    EXPECT_EQ(Get16(out, 158), n);
    EXPECT_EQ(Get16(out, 164), 777);
    for (int b = 0; b < 32; ++b) {
      EXPECT_EQ(Get32(out, 28 + 4 * b), 100000 + b) << c.n;
      EXPECT_EQ(Get16(out, 176 + 2 * b), 1000 + b) << c.n;
    }
  }
}

// Values written and what the configuration keeps (limited silently) and
// gives back: a tool sees written != read.
TEST_F(EfParams, ConversionAndLimits) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p10(52, 0);
  Put16(&p10, 0, 5);
  Put16(&p10, 2, 9);
  Put16(&p10, 24, 1000);
  Put16(&p10, 26, 4000);
  ASSERT_EQ(Set(10, p10), 0);
  std::vector<uint8_t> p1020(36, 0);
  Put32(&p1020, 12, 0x00012345);
  Put32(&p1020, 8, 0x00012345);
  ASSERT_EQ(Set(0x1020, p1020), 0);
  ASSERT_EQ(SetWord(0x1005, 3000), 0);
  std::vector<uint8_t> p4;
  ASSERT_EQ(Get(5, &p4, 248), 0);
  Put16(&p4, 40, 1499);
  Put16(&p4, 92, 1);
  Put16(&p4, 144, 2000);
  Put16(&p4, 196, 640);
  ASSERT_EQ(Set(4, p4), 0);
  ASSERT_EQ(Query(), 0);
  EXPECT_EQ(cfg().tun.f1_q15, 8192);
  EXPECT_EQ(cfg().tun.f2_q15, 32767);
  EXPECT_EQ(cfg().look_ahead, 2048);
  const int16_t taps[5] = {1500, 4, 1500, 576, 640};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(cfg().lec.paths[i].taps, taps[i]) << i;
  std::vector<uint8_t> out;
  ASSERT_EQ(Get(10, &out, 52), 0);
  EXPECT_EQ(Get16(out, 2), 5);
  ASSERT_EQ(Get(0x1020, &out, 36), 0);
  EXPECT_EQ(Get32(out, 12), 0x2345);
  EXPECT_EQ(Get32(out, 8), 0x00012345);
  ASSERT_EQ(Get(0x1005, &out, 4), 0);
  EXPECT_EQ(Get32(out, 0), 2048);
  ASSERT_EQ(Get(4, &out, 248), 0);
  EXPECT_EQ(Get16(out, 40), 1500);
  EXPECT_EQ(Get16(out, 92), 4);
  EXPECT_EQ(Get16(out, 144), 1500);

  ASSERT_EQ(SetWord(0x1005, 0xABCDF000u), 0);  // low half -4096
  Put16(&p10, 24, 3000);
  Put16(&p10, 26, 5000);
  ASSERT_EQ(Set(10, p10), 0);
  ASSERT_EQ(Query(), 0);
  EXPECT_EQ(cfg().look_ahead, -2048);
  ASSERT_EQ(Get(0x1005, &out, 4), 0);
  EXPECT_EQ(static_cast<uint32_t>(Get32(out, 0)), 0x0000F800u);
  ASSERT_EQ(Get(10, &out, 52), 0);
  EXPECT_EQ(Get16(out, 26), 4000);
  EXPECT_EQ(Get16(out, 24), 3000);
  EXPECT_EQ(cfg().tun.f2_q15, 32767);
  EXPECT_EQ(cfg().tun.f1_q15, 24576);
}

TEST_F(EfParams, FeatureWordAndBandFloor) {
  ASSERT_EQ(SetIo(16000), 0);
  SetFlags(EF_F0_LEC_TD | EF_F0_FAR_HPF);
  ASSERT_EQ(SetWord(0x1009, 0), 0);
  ASSERT_EQ(Query(), 0);
  const uint32_t before = cfg().flags0;
  EXPECT_NE(before & EF_F0_LEC_TD, 0u);
  ASSERT_EQ(SetWord(0x1009, 2), 0);
  ASSERT_EQ(Query(), 0);
  EXPECT_EQ(cfg().flags0 & EF_F0_LEC_TD, 0u);
  EXPECT_EQ(cfg().flags0 & ((1u << 23) | (1u << 24)), (1u << 23) | (1u << 24));
  // The record head's maps and flag adjustments.
  EXPECT_NE(cfg().flags0 & (1u << 5), 0u);
  EXPECT_EQ(cfg().in_map[2], 0);
  // Band noise floor: window and sub-window counts limited, 60 passes here.
  std::vector<uint8_t> p(284, 0);
  Put16(&p, 158, 40);
  Put16(&p, 160, 1000);
  Put16(&p, 246, 500);
  Put16(&p, 262, 5000);
  Put16(&p, 264, 60);
  ASSERT_EQ(Set(0x1001, p), 0);
  ASSERT_EQ(Query(), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(Get(0x1001, &out, 284), 0);
  EXPECT_EQ(Get16(out, 158), 40);
  EXPECT_EQ(Get16(out, 160), 3000);
  EXPECT_EQ(Get16(out, 246), 3000);
  EXPECT_EQ(Get16(out, 262), 1000);
  EXPECT_EQ(Get16(out, 264), 60);
  // The tracker takes 40 sub-windows at most: with its bit (9) the layout
  // refuses the 60, and takes 40.
  SetFlags(EF_F0_LEC_TD | (1u << 9));
  EXPECT_EQ(Query(), 1);
  Put16(&p, 264, 40);
  ASSERT_EQ(Set(0x1001, p), 0);
  EXPECT_EQ(Query(), 0);
}

// Bin indices of the main tuning: given at half resolution, doubled and
// limited to the rate's spectrum at full resolution, halved on the way out.
TEST_F(EfParams, MainTuningBins) {
  struct Case {
    uint32_t rate;
    bool half;
    uint32_t pos;
    int16_t value, stored, read;
  } cases[] = {
      {48000, false, 166, 300, 512, 256}, {48000, false, 166, 200, 400, 200},
      {16000, true, 166, 400, 257, 257},  {16000, true, 164, 400, 129, 129},
      {8000, false, 166, 300, 256, 128},  {16000, false, 1010, 600, 512, 256},
  };
  for (const Case& c : cases) {
    SetUp();
    ASSERT_EQ(SetIo(c.rate), 0);
    SetFlags(EF_F0_LEC_TD | (c.half ? EF_F0_HALF_RES : 0));
    std::vector<uint8_t> p6(2956, 0);
    Put16(&p6, c.pos, c.value);
    ASSERT_EQ(Set(6, p6), 0);
    ASSERT_EQ(Query(), 0);
    int16_t v;
    const uint8_t* field = c.pos >= 880 && c.pos < 1074
                               ? reinterpret_cast<const uint8_t*>(cfg().tun.bit29) + (c.pos - 880)
                               : cfg().tun.main + c.pos;
    std::memcpy(&v, field, 2);
    EXPECT_EQ(v, c.stored) << c.rate << " " << c.pos << " " << c.value;
    std::vector<uint8_t> out;
    ASSERT_EQ(Get(6, &out, 2956), 0);
    EXPECT_EQ(Get16(out, c.pos), c.read) << c.rate << " " << c.pos << " " << c.value;
  }
  // Fields of the optional bit-29 block: 962 at least 512, 960 up to 962.
  SetUp();
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p6(2956, 0);
  Put16(&p6, 962, 100);
  Put16(&p6, 960, 5000);
  ASSERT_EQ(Set(6, p6), 0);
  ASSERT_EQ(Query(), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(Get(6, &out, 2956), 0);
  EXPECT_EQ(Get16(out, 962), 512);
  EXPECT_EQ(Get16(out, 960), 512);
}

// Every field of the main tuning comes back as written when it is inside
// its limits; the positions no field reads come back 0.
TEST_F(EfParams, MainTuningRoundTrip) {
  ASSERT_EQ(SetIo(16000), 0);
  std::vector<uint8_t> p6(2956, 0);
  for (uint32_t pos = 0; pos < 2956; pos += 2) Put16(&p6, pos, 1 + (pos / 2) % 5);
  // The 32-bit fields of the record.
  std::vector<uint32_t> words = {28,  156, 180, 200, 456, 672, 684, 692, 792,  824,
                                 840, 844, 848, 880, 884, 888, 900, 940, 1076, 1084};
  for (uint32_t pos = 60; pos <= 148; pos += 4) {
    if (pos != 106) words.push_back(pos);
  }
  for (uint32_t pos : words) Put32(&p6, pos, 1 + (pos / 4) % 2);
  Put16(&p6, 152, 100);
  Put16(&p6, 962, 1024);
  Put16(&p6, 960, 600);
  Put16(&p6, 858, 0x4001);  // byte 859 bit 6: PID 10 keeps its own fields
  ASSERT_EQ(Set(6, p6), 0);
  ASSERT_EQ(Query(), 0);
  std::vector<uint8_t> out;
  ASSERT_EQ(Get(6, &out, 2956), 0);
  const uint32_t unread[] = {154, 178, 326, 454, 670, 682, 690, 822, 2902};
  for (uint32_t pos : unread) {
    EXPECT_EQ(Get16(out, pos), 0) << pos;
    Put16(&p6, pos, 0);
  }
  for (uint32_t pos = 0; pos < 2956; pos += 2) {
    EXPECT_EQ(Get16(out, pos), Get16(p6, pos)) << "byte " << pos;
  }
  // The defaults (id 7) come back as the built-in record holds them.
  ASSERT_EQ(Get(7, &out, 2956), 0);
  EXPECT_EQ(Get16(out, 166), 0);
}

// A second size query with no installation between starts again from the
// defaults: every payload received so far is applied again.
TEST_F(EfParams, RepeatedSizeQueryKeepsTuning) {
  ASSERT_EQ(SetIo(16000), 0);
  ASSERT_EQ(SetWord(0x1005, static_cast<uint32_t>(-100)), 0);
  std::vector<uint8_t> p4;
  ASSERT_EQ(Get(5, &p4, 248), 0);
  Put16(&p4, 40, 1000);
  ASSERT_EQ(Set(4, p4), 0);
  for (int q = 0; q < 3; ++q) {
    ASSERT_EQ(Query(), 0);
    EXPECT_EQ(cfg().look_ahead, -100) << q;
    EXPECT_EQ(cfg().lec.paths[0].taps, 1000) << q;
    EXPECT_EQ(lib()->f.received & ((1u << 1) | (1u << 5)), 0u);
  }
  std::vector<uint8_t> out;
  ASSERT_EQ(Get(0x1005, &out, 4), 0);
  EXPECT_EQ(Get16(out, 0), -100);
}

TEST(EfParamsRescale, ShiftsSaturate) {
  std::vector<uint8_t> p(2956, 0);
  Put16(&p, 166, 20000);
  Put32(&p, 900, 20000);
  Put16(&p, 168, -3);
  Put16(&p, 170, 513);
  ef_param_rescale_bins(p.data(), 1);
  EXPECT_EQ(Get16(p, 166), 32767);
  EXPECT_EQ(Get32(p, 900), 40000);
  ef_param_rescale_bins(p.data(), -1);
  ef_param_rescale_bins(p.data(), -1);
  EXPECT_EQ(Get16(p, 168), -2);  // -6 halved twice: -3, -2
  EXPECT_EQ(Get16(p, 170), 256);
  EXPECT_EQ(ef_hz_to_q15(1000), 8192);
  EXPECT_EQ(ef_hz_to_q15(4000), 32767);
  EXPECT_EQ(ef_hz_to_q15(-5000), -32768);
}

}  // namespace
