// The EF library's instance and adapter protocol, driven through its table
// as the adapter drives it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ef_lib_impl.h"
#include "voice/vx_harness.h"

#include "voice/vx_module_entries.h"

namespace {

using vx::testing::Bytes;
using vx::testing::GuardedPayload;
using vx::testing::Session;

constexpr sonvyre_lib_api_t kLib = SONVYRE_LIB_API_TABLE(ef_lib);

struct alignas(16) Instance {
  uint8_t bytes[EF_LIB_MEM_SIZE];
};

class EfLib : public ::testing::Test {
 protected:
  void SetUp() override {
    mem_ = std::make_unique<Instance>();
    std::memset(mem_.get(), 0, sizeof(Instance));
    ASSERT_EQ(kLib.init(&h_, mem_.get(), EF_LIB_MEM_SIZE, nullptr), 0);
  }
  ef_lib_t* lib() { return static_cast<ef_lib_t*>(h_); }
  int32_t Set(uint32_t id, const void* p, uint32_t n) {
    return kLib.set_param(h_, id, const_cast<void*>(p), n);
  }
  int32_t SetIo(uint32_t rate, uint32_t near = 2, uint32_t far = 1) {
    const sonvyre_io_cfg_t io = {20, 16, rate, near, far, 3, 2};
    return Set(SONVYRE_PID_IO_CFG, &io, sizeof(io));
  }
  int32_t Get(uint32_t id, std::vector<uint32_t>* out, uint32_t size, uint32_t* actual) {
    out->assign(size / 4 + 1, 0xCCCCCCCCu);
    return kLib.get_param(h_, id, out->data(), size, actual);
  }
  // The data-initialisation sequence of the adapter; returns the scratch size.
  uint32_t DataInit(uint32_t rate) {
    EXPECT_EQ(SetIo(rate), 0);
    std::vector<uint32_t> w;
    uint32_t actual = 0;
    EXPECT_EQ(Get(SONVYRE_PID_DATA_SIZE, &w, 4, &actual), 0);
    data_.assign(w[0], 0xEE);
    const uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_.data())),
                             w[0]};
    EXPECT_EQ(Set(SONVYRE_PID_DATA_MEM, rec, 8), 0);
    EXPECT_EQ(Get(SONVYRE_PID_SCRATCH_SIZE, &w, 4, &actual), 0);
    scratch_.assign(w[0], 0xEE);
    EXPECT_EQ(Set(SONVYRE_PID_SCRATCH_MEM, scratch_.data(), w[0]), 0);
    return w[0];
  }

  std::unique_ptr<Instance> mem_;
  void* h_ = nullptr;
  std::vector<uint8_t> data_, scratch_;
};

TEST_F(EfLib, MemoryRequirementAndInit) {
  struct Case {
    uint32_t id, capacity;
    int32_t result;
    uint32_t size, alignment;
  } cases[] = {
      {0x2009, 16, 0, 43328, 16},
      {0x2009, 15, 3, 0, 0},
      {0x200A, 16, 1, 0, 0},
  };
  for (const auto& c : cases) {
    uint32_t rec[4] = {};
    uint32_t alignment = 0;
    EXPECT_EQ(kLib.get_mem_req(c.id, rec, 0, nullptr, c.capacity, &alignment), c.result);
    EXPECT_EQ(rec[0], c.size);
    EXPECT_EQ(alignment, c.alignment);
  }
  void* h = nullptr;
  EXPECT_EQ(kLib.init(&h, mem_.get(), EF_LIB_MEM_SIZE - 1, nullptr), 1);
  EXPECT_EQ(h, nullptr);
}

TEST_F(EfLib, IoParameters) {
  struct Case {
    const char* name;
    sonvyre_io_cfg_t io;
    uint32_t size;
    int32_t result;
  } cases[] = {
      {"16 kHz, two microphones", {20, 16, 16000, 2, 1, 3, 2}, 28, 0},
      {"48 kHz, three microphones, two references", {20, 16, 48000, 3, 2, 3, 2}, 28, 0},
      {"27 bytes", {20, 16, 16000, 2, 1, 3, 2}, 27, 3},
      {"44100 Hz", {20, 16, 44100, 2, 1, 3, 2}, 28, 1},
      {"24 bits", {20, 24, 16000, 2, 1, 3, 2}, 28, 1},
      {"four microphones", {20, 16, 16000, 4, 1, 3, 2}, 28, 1},
      {"three references", {20, 16, 16000, 2, 3, 3, 2}, 28, 1},
      {"four outputs", {20, 16, 16000, 2, 1, 4, 2}, 28, 1},
  };
  for (const auto& c : cases) {
    uint8_t wire[32] = {};
    std::memcpy(wire, &c.io, sizeof(c.io));
    EXPECT_EQ(Set(SONVYRE_PID_IO_CFG, wire, c.size), c.result) << c.name;
    if (c.result == 0) {
      std::vector<uint32_t> w;
      uint32_t actual = 0;
      ASSERT_EQ(Get(SONVYRE_PID_IO_CFG, &w, 28, &actual), 0);
      EXPECT_EQ(actual, 28u);
      EXPECT_EQ(std::memcmp(w.data(), &c.io, 28), 0) << c.name;
    }
  }
  // A refused record keeps the last accepted one.
  std::vector<uint32_t> w;
  uint32_t actual = 0;
  ASSERT_EQ(Get(SONVYRE_PID_IO_CFG, &w, 28, &actual), 0);
  EXPECT_EQ(w[2], 48000u);
  EXPECT_EQ(Get(SONVYRE_PID_IO_CFG, &w, 27, &actual), 3);
}

TEST_F(EfLib, DataInitialisation) {
  std::vector<uint32_t> w;
  uint32_t actual = 0;
  // Nothing installed yet: no scratch size to give.
  EXPECT_EQ(Get(SONVYRE_PID_SCRATCH_SIZE, &w, 4, &actual), 1);
  struct Case {
    uint32_t rate, scratch;
  } cases[] = {
      {8000, 62624 + 656}, {16000, 62624 + 1432}, {32000, 62624 + 4128}, {48000, 62624 + 6392}};
  for (const auto& c : cases) {
    EXPECT_EQ(DataInit(c.rate), c.scratch) << c.rate;
    EXPECT_EQ(lib()->f.installed, 1u);
    // The regions follow the header and fit in the size the query gave.
    EXPECT_GT(lib()->f.data_used, EF_DATA_HEADER_SIZE);
    EXPECT_LE(lib()->f.data_used, data_.size());
    for (uint8_t b : scratch_) ASSERT_EQ(b, 0);
  }
  // 0x200D and 0x200F answer 8 bytes, filling only the second word.
  for (uint32_t id : {SONVYRE_PID_SCRATCH_MEM, SONVYRE_PID_DATA_MEM}) {
    actual = 0;
    ASSERT_EQ(Get(id, &w, 8, &actual), 0);
    EXPECT_EQ(actual, 8u);
    EXPECT_EQ(w[0], 0xCCCCCCCCu);
    EXPECT_EQ(w[1], id == SONVYRE_PID_DATA_MEM ? data_.size() : 62624u + 6392u);
    EXPECT_EQ(Get(id, &w, 7, &actual), 3);
  }
  // Sizing the data memory again clears the installed flag.
  ASSERT_EQ(Get(SONVYRE_PID_DATA_SIZE, &w, 4, &actual), 0);
  EXPECT_EQ(lib()->f.installed, 0u);
  // A data record of the wrong size, or memory the layout cannot use.
  const uint32_t rec[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data_.data())),
                           EF_DATA_HEADER_SIZE - 8};
  EXPECT_EQ(Set(SONVYRE_PID_DATA_MEM, rec, 12), 3);
  EXPECT_EQ(Set(SONVYRE_PID_DATA_MEM, rec, 8), 1);
  EXPECT_EQ(lib()->f.installed, 0u);
  // A scratch block shorter than asked for.
  EXPECT_EQ(Set(SONVYRE_PID_SCRATCH_MEM, scratch_.data(), 62624), 3);
  // The debug word lands in the data memory.
  const uint32_t debug = 0x5A5A;
  EXPECT_EQ(Set(0xEEED, &debug, 4), 0);
  EXPECT_EQ(reinterpret_cast<ef_data_hdr_t*>(data_.data())->f.debug_word, 0x5A5Au);
  EXPECT_EQ(Set(0xEEED, &debug, 2), 3);
}

TEST_F(EfLib, MonitorSizesAndUnknownIds) {
  DataInit(16000);
  // The default set-up lays the time-domain canceller out full band (two
  // microphones, 576 taps a path): its status and its tap dump have one
  // entry a microphone and none for an upper band; the noise suppressor is
  // laid out on 513 bins.
  struct Case {
    uint32_t id, value;
  } cases[] = {{0x2000, 336},  {0x2001, 16 + 20 * 2},
               {0x2002, 640},  {0x2003, 12},
               {0x2004, 52},   {0x2005, 4 + 2 * (4 + 4 * 576)},
               {0x2010, 8},    {0x2011, 24},
               {0x2012, 4096}, {0x2018, (2 * 513 + 11) & ~3u},
               {0x201F, 20},   {0x2020, 20},
               {0x2021, 8},    {0x2008, 0}};
  for (const auto& c : cases) {
    std::vector<uint32_t> w;
    uint32_t actual = 0;
    ASSERT_EQ(Get(c.id, &w, 4, &actual), 0) << std::hex << c.id;
    EXPECT_EQ(w[0], c.value) << std::hex << c.id;
    EXPECT_EQ(actual, 4u);
    actual = 99;
    EXPECT_EQ(Get(c.id, &w, 3, &actual), 3) << std::hex << c.id;
    EXPECT_EQ(actual, 99u);
  }
  std::vector<uint32_t> w;
  uint32_t actual = 0;
  for (uint32_t id : {0x2013u, 0x2022u, 0xEE00u, 0xEEEEu}) {
    if (id != 0xEEEEu) {
      EXPECT_EQ(Get(id, &w, 64, &actual), 1) << std::hex << id;
    }
    EXPECT_EQ(Set(id, w.data(), 4), 1) << std::hex << id;
  }
  // The debug descriptor is read only, 876 bytes.
  EXPECT_EQ(Get(0xEEEE, &w, 875, &actual), 3);
  EXPECT_EQ(Get(0xEEEE, &w, 876, &actual), 0);
  EXPECT_EQ(actual, 876u);
  EXPECT_EQ(kLib.get_param(nullptr, 0x2000, w.data(), 4, &actual), 1);
}

// Setting from a null payload is refused rather than taken as done.
TEST_F(EfLib, NullPayloadIsRefused) {
  for (uint32_t id : {SONVYRE_PID_IO_CFG, SONVYRE_PID_DATA_MEM, SONVYRE_PID_KPPS_DELAY_TABLES,
                      uint32_t{EF_LIB_PID_ACCEL_HANDLE}, uint32_t{EF_LIB_PID_MODEL}}) {
    EXPECT_EQ(Set(id, nullptr, 28), 1) << std::hex << id;
  }
  EXPECT_EQ(lib()->f.received, 0u);
}

// The load and delay tables are read as two words; a shorter payload holds
// no second pointer.
TEST_F(EfLib, LoadAndDelay) {
  std::vector<uint32_t> load(57), delay(9);
  for (size_t i = 0; i < load.size(); ++i) load[i] = 10 * static_cast<uint32_t>(i) + 1;
  for (size_t i = 0; i < delay.size(); ++i) delay[i] = 1000 * static_cast<uint32_t>(i) + 7;
  const uint32_t tables[2] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(load.data())),
                              static_cast<uint32_t>(reinterpret_cast<uintptr_t>(delay.data()))};
  {
    GuardedPayload g(Bytes(reinterpret_cast<const uint8_t*>(tables),
                           reinterpret_cast<const uint8_t*>(tables) + 4));
    EXPECT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, g.Buf().data_ptr, 4), 3);
  }
  std::vector<uint32_t> w;
  uint32_t actual = 0;
  EXPECT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &w, 8, &actual), 1);  // no tables yet
  ASSERT_EQ(Set(SONVYRE_PID_KPPS_DELAY_TABLES, tables, 8), 0);
  DataInit(16000);
  actual = 0;
  EXPECT_EQ(kLib.get_param(h_, SONVYRE_PID_KPPS_DELAY, nullptr, 8, &actual), 0);
  EXPECT_EQ(actual, 8u);

  testing::internal::CaptureStdout();
  ASSERT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &w, 8, &actual), 0);
  const std::string printed = testing::internal::GetCapturedStdout();
  // Built-in configuration at 16 kHz: two microphones, full-resolution
  // spectrum (c = 1, m = 1), far high-pass filter, the time-domain echo
  // canceller with one reference on two 576-tap paths plus the fifth.
  const uint32_t path = load[0] * 576 / 100 + load[1];
  const uint32_t kpps = load[25 + 4 + 1] + load[4] + 3 * path;
  EXPECT_EQ(w[0], kpps);
  EXPECT_EQ(w[1], delay[2] + 4 * delay[0]);
  EXPECT_EQ(printed, "kpps : " + std::to_string(kpps) + "\n");
  EXPECT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &w, 7, &actual), 3);

  // A model whose layer 0 names its accelerator load, with the detector on
  // and its output gain running (set in the configuration as tuning would).
  std::vector<uint32_t> blob(14 + 14, 0);
  std::memcpy(blob.data(), EF_MODEL_SIGNATURE, 16);
  const int16_t header[2] = {36, 1};
  std::memcpy(&blob[5], header, 4);
  blob[8] = 56;
  blob[9 + 6 + 2] = 4321;  // descriptor word 2 of layer 0
  const uint32_t blob_size = 36 + 56;
  ASSERT_EQ(ef_model_blob_check(blob.data(), blob_size), 0);
  ASSERT_EQ(Set(EF_LIB_PID_MODEL, blob.data(), blob_size), 0);
  DataInit(16000);
  lib()->f.cfg.f.nd.decision_mask = 1;
  EF_ND_OUTPUT_GAIN(lib()->f.cfg.f.nd) = 1;
  testing::internal::CaptureStdout();
  ASSERT_EQ(Get(SONVYRE_PID_KPPS_DELAY, &w, 8, &actual), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(w[0], kpps + 4321 + 150);
}

TEST_F(EfLib, AcceleratorHandleAndModel) {
  std::vector<uint32_t> w;
  uint32_t actual = 0;
  EXPECT_EQ(Get(EF_LIB_PID_ACCEL_HANDLE, &w, 4, &actual), 1);  // not set yet
  const uint32_t handle = 0x1234;
  EXPECT_EQ(Set(EF_LIB_PID_ACCEL_HANDLE, &handle, 8), 3);
  ASSERT_EQ(Set(EF_LIB_PID_ACCEL_HANDLE, &handle, 4), 0);
  ASSERT_EQ(Get(EF_LIB_PID_ACCEL_HANDLE, &w, 4, &actual), 0);
  EXPECT_EQ(w[0], handle);
  // The model is kept by pointer, not copied.
  const uint8_t blob[32] = {};
  ASSERT_EQ(Set(EF_LIB_PID_MODEL, blob, sizeof(blob)), 0);
  EXPECT_EQ(lib()->f.model, blob);
  EXPECT_EQ(lib()->f.model_size, 32u);
}

// The EF front end's adapter brings the library up through its whole
// data-initialisation sequence.
TEST(EfLibAdapter, SetUpRuns) {
  Session ef(apmi_sonvyre_ef_init, 1232);
  ASSERT_EQ(ef.Init(), APMI_EOK);
  const char* failed = nullptr;
  EXPECT_EQ(ef.Start(16000, 2, true, 3, 52, &failed), APMI_EOK) << (failed ? failed : "");
  EXPECT_TRUE(trfw::HasLog("TqrA apmi Sonvyre cmn Data Init Done"));
}

}  // namespace
