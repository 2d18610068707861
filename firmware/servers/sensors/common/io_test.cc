// Register access: the remembered page, retries, big-endian registers and
// SPI chunks on the board's buses, and register dumps in 64-byte blocks.

#include "vek/sensors/io.h"

#include <deque>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_bus_test_util.h"

namespace vek::sensors {
namespace {

using vud::VudErr;

// Registers whose value is the low byte of their address (plus the page
// times 0x40), with scripted results.
class FakeIo : public IoBase {
 public:
  // Recorded before the scripted result applies, so failed tries are counted as well.
  struct Read {
    uint16_t address;
    uint32_t length;
  };
  std::vector<Read> reads;
  std::vector<uint8_t> page_changes;
  // Each call takes one result from the front; kErrNone lets the call proceed, and an empty queue
  // means success.
  std::deque<VudErr> read_results;
  std::deque<VudErr> page_results;
  // When false, page changes fall through to IoBase and are not recorded.
  bool has_pages = true;
  // The page the fake chip is really on, kept apart from the one IoBase remembers; it moves only
  // when a change succeeds.
  uint8_t chip_page = 0;

  VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    reads.push_back({address, length});
    if (!read_results.empty()) {
      const VudErr err = read_results.front();
      read_results.pop_front();
      if (err != vud::kErrNone) return err;
    }
    for (uint32_t i = 0; i < length; ++i) {
      // Address 0x10 on page 2 reads as 0x10 + 0x80 = 0x90.
      data[i] = static_cast<uint8_t>(address + i + chip_page * 0x40);
    }
    return vud::kErrNone;
  }
  VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override {
    // The bytes are copied because UpdateReg passes a pointer to a local value.
    written.push_back({address, std::vector<uint8_t>(data, data + length)});
    return vud::kErrNone;
  }
  VudErr ChangeRegisterPage(uint8_t page) override {
    if (!has_pages) return IoBase::ChangeRegisterPage(page);
    page_changes.push_back(page);
    if (!page_results.empty()) {
      const VudErr err = page_results.front();
      page_results.pop_front();
      if (err != vud::kErrNone) return err;
    }
    chip_page = page;
    return vud::kErrNone;
  }
  VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  VudErr Deinit() override { return vud::kErrNone; }

  std::vector<std::pair<uint16_t, std::vector<uint8_t>>> written;
};

TEST(IoTest, PagesAreChangedOnlyWhenTheyDiffer) {
  FakeIo io;
  EXPECT_EQ(io.SetRegisterPage(0), vud::kErrNone);
  // Page 0 is current from construction, so no change was requested.
  EXPECT_TRUE(io.page_changes.empty());
  EXPECT_EQ(io.SetRegisterPage(2), vud::kErrNone);
  EXPECT_EQ(io.current_page(), 2);
  io.page_results = {vud::kErrTimeout};
  EXPECT_EQ(io.SetRegisterPage(3), vud::kErrTimeout);
  EXPECT_EQ(io.current_page(), 2);
  // The failed change to page 3 was attempted, so it is listed even though page 2 stays current.
  EXPECT_EQ(io.page_changes, (std::vector<uint8_t>{2, 3}));

  FakeIo flat;
  flat.has_pages = false;
  EXPECT_EQ(flat.SetRegisterPage(1), vud::kErrNotSupported);
  EXPECT_EQ(flat.current_page(), 0);
}

TEST(IoTest, UpdateRegReadsModifiesAndWrites) {
  FakeIo io;
  // Register 0x10 reads as 0x10, and setting the top bit gives 0x90.
  EXPECT_EQ(io.UpdateReg<uint8_t>(0x10, [](uint8_t& v) { v |= 0x80; }), vud::kErrNone);
  ASSERT_EQ(io.written.size(), 1u);
  EXPECT_EQ(io.written[0].second, std::vector<uint8_t>{0x90});
  io.read_results = {vud::kErrUnavailable};
  EXPECT_EQ(io.UpdateReg<uint32_t>(0x20, [](uint32_t& v) { v = 0; }), vud::kErrUnavailable);
  // Still the one write from before: the failed read ended the update early.
  EXPECT_EQ(io.written.size(), 1u);
}

TEST(IoTest, RetriesStopAtTheFirstSuccessAndLogOnce) {
  // The third case puts a different error on the fifth try to show that the last error is
  // returned. The fourth scripts six failures, of which five are used.
  struct Case {
    std::deque<VudErr> results;
    VudErr want;
    size_t reads;
    size_t logs;
  } cases[] = {
      {{}, vud::kErrNone, 1, 0},
      {{vud::kErrTimeout}, vud::kErrNone, 2, 1},
      {{vud::kErrTimeout, vud::kErrTimeout, vud::kErrTimeout, vud::kErrTimeout,
        vud::kErrUnavailable},
       vud::kErrUnavailable,
       5,
       1},
      {{vud::kErrTimeout, vud::kErrTimeout, vud::kErrTimeout, vud::kErrTimeout, vud::kErrTimeout,
        vud::kErrTimeout},
       vud::kErrTimeout,
       5,
       1},
  };
  for (Case& c : cases) {
    FakeIo io;
    RetryableIoBase retry(io);
    io.read_results = c.results;
    // Created anew for each case, so the counts do not add up across cases.
    pw::log_host::ScopedCapture logs;
    uint8_t byte = 0;
    EXPECT_EQ(retry.ReadReg(0x0F, &byte, 1), c.want);
    EXPECT_EQ(io.reads.size(), c.reads);
    EXPECT_EQ(logs.Count("io failed on first try"), c.logs);
  }

  FakeIo flat;
  flat.has_pages = false;
  RetryableIoBase retry(flat);
  pw::log_host::ScopedCapture logs;
  // Both calls end in IoBase's defaults: page changes because has_pages is false, read mode
  // because FakeIo does not override it.
  EXPECT_EQ(retry.ChangeRegisterPage(1), vud::kErrNotSupported);
  EXPECT_EQ(retry.EnableReadMode(true), vud::kErrNotSupported);
  EXPECT_FALSE(logs.Contains("io failed"));
}

TEST(IoTest, DumpsInBlocksOfAtMost64Bytes) {
  // For 100 registers, width 1 gives 64 + 36 bytes. Width 4 fits 16 registers a block, so six full
  // blocks leave 4 registers, 16 bytes. Width 3 fits 21, so four blocks of 63 bytes leave 16
  // registers, 48 bytes.
  struct Case {
    uint32_t width;
    std::vector<uint32_t> lengths;
  } cases[] = {{1, {64, 36}}, {4, {64, 64, 64, 64, 64, 64, 16}}, {3, {63, 63, 63, 63, 48}}};
  for (const Case& c : cases) {
    FakeIo io;
    std::vector<std::pair<uint16_t, uint32_t>> published;
    RegisterDump dump(io, c.width, [&](uint8_t, uint16_t address, uint32_t value) {
      published.push_back({address, value});
    });
    const RegisterRange ranges[] = {{0, 0x00, 100}};
    ASSERT_EQ(dump.Dump(ranges), vud::kErrNone);
    std::vector<uint32_t> lengths;
    for (const auto& r : io.reads) lengths.push_back(r.length);
    EXPECT_EQ(lengths, c.lengths) << "width " << c.width;
    ASSERT_EQ(published.size(), 100u);
    EXPECT_EQ(published[99].first, 99);
    if (c.width == 1) {
      // Register 99 is byte 35 of the second block, which starts at address 64.
      EXPECT_EQ(published[99].second, 99u);
    }
    if (c.width == 4) {
      // Register 1 starts at byte 4 of the first block, little-endian.
      EXPECT_EQ(published[1].second, 0x07060504u);
    }
  }
}

TEST(IoTest, AFailingRangeEndsTheDumpAndRestoresThePage) {
  FakeIo io;
  // Starting on page 1 makes the restore visible, as page 0 is the default.
  ASSERT_EQ(io.SetRegisterPage(1), vud::kErrNone);
  std::vector<uint8_t> pages;
  RegisterDump dump(io, 1, [&](uint8_t page, uint16_t, uint32_t) { pages.push_back(page); });
  const RegisterRange ranges[] = {{0, 0x10, 2}, {2, 0x20, 2}, {3, 0x30, 2}};
  // The first range reads well and the second times out, so the third range's page is never
  // selected.
  io.read_results = {vud::kErrNone, vud::kErrTimeout};
  EXPECT_EQ(dump.Dump(ranges), vud::kErrTimeout);
  EXPECT_EQ(pages, (std::vector<uint8_t>{0, 0}));
  // Page 1 comes from the setup, 0 and 2 from the ranges, and the last 1 from the restore.
  EXPECT_EQ(io.page_changes, (std::vector<uint8_t>{1, 0, 2, 1}));
  EXPECT_EQ(io.current_page(), 1);
  EXPECT_EQ(GetRegisterCount(ranges), 6u);

  // Eight bytes do not fit a 32-bit value, so the dump is refused before any register access.
  RegisterDump wide(io, 8, [](uint8_t, uint16_t, uint32_t) {});
  EXPECT_EQ(wide.Dump(ranges), vud::kErrInvalidArg);
}

// Register access on the board's buses.
class BusIoTest : public vud::testing::BusFixture {
 protected:
  // The registry comes up after the base fixture and goes down before it.
  void SetUp() override {
    BusFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
  }
  void TearDown() override {
    vud::VudRegistryMgr::Deinit();
    BusFixture::TearDown();
  }
  // Adds a node with string properties. It uses EXPECT because gtest's fatal assertions need a
  // function that returns void.
  refcount::reffed_ptr<vud::VudRegistryNode> Node(
      const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
    for (const auto& [key, value] : props)
      EXPECT_EQ(node->SetProp(key, value, false), vud::kErrNone);
    return node;
  }
};

class BigEndianIo : public I2cIoBigEndianBase {
 public:
  // The base constructor only stores the pointer, so passing the member's address before the
  // member's lifetime starts is fine. The capacity is 8 bytes.
  BigEndianIo() : I2cIoBigEndianBase(2, buffer_, sizeof(buffer_)) {}

 private:
  uint8_t buffer_[8];
};

TEST_F(BusIoTest, BigEndianRegistersAreSwapped) {
  constexpr uint8_t kAddr = 0x48;
  sensor_i2c_.AddTarget(kAddr);
  sensor_i2c_.SetRegisters(kAddr, 0x00, {0x12, 0x34, 0xAB, 0xCD});
  auto node = Node("/dev/tmp11x",
                   {{"bus_name", "vek_i2c_12"}, {"bus_addr", "72"}, {"bus_freq_hz", "400000"}});
  BigEndianIo io;
  uint8_t regs[4] = {};
  pw::log_host::ScopedCapture logs;
  // The buffer is large enough here, so the missing connection is what fails.
  EXPECT_EQ(io.ReadReg(0x00, regs, 4), vud::kErrInvalidState);
  EXPECT_TRUE(logs.Contains("I2C not initialized"));
  ASSERT_EQ(io.Init(node.get()), vud::kErrNone);
  ASSERT_EQ(io.ReadReg(0x00, regs, 4), vud::kErrNone);
  // The chip holds 0x1234 and 0xABCD with the high byte first; the caller gets the low byte first.
  EXPECT_EQ(regs[0], 0x34);
  EXPECT_EQ(regs[1], 0x12);
  EXPECT_EQ(regs[2], 0xCD);
  EXPECT_EQ(regs[3], 0xAB);
  const uint8_t limit[2] = {0x50, 0x00};  // little-endian 0x0050
  ASSERT_EQ(io.WriteReg(0x02, limit, 2), vud::kErrNone);
  EXPECT_EQ(sensor_i2c_.Register(kAddr, 0x02), 0x00);
  EXPECT_EQ(sensor_i2c_.Register(kAddr, 0x03), 0x50);
  // One byte more than the transfer buffer holds.
  uint8_t big[9];
  EXPECT_EQ(io.ReadReg(0x00, big, 9), vud::kErrInvalidArg);
  EXPECT_TRUE(logs.Contains("I2C read exceeds max size 8"));
}

class ImuIo : public SpiIoBase {
 public:
  static constexpr uint32_t kChunk = 4;
  ImuIo() : SpiIoBase(kChunk, buffer_) {}
  // Always steps a full chunk; a shorter chunk is the last one, so its next address goes unused.
  uint16_t GetNextChunkAddr(uint16_t address) const override { return address + kChunk; }
  uint8_t FormReadAddressByte(uint16_t address) const override {
    // Reads set the top bit: 0x20 goes out as 0xA0.
    return static_cast<uint8_t>(0x80 | address);
  }

 private:
  // One extra byte for the address in front of the payload.
  uint8_t buffer_[kChunk + 1];
};

TEST_F(BusIoTest, SpiReadsAndWritesInChunks) {
  auto node = Node("/dev/imu", {{"bus_name", "vek_spi_4"},
                                {"spi_mode", "3"},
                                {"bus_freq_hz", "8000000"},
                                {"spi_word_size", "8"}});
  ImuIo io;
  ASSERT_EQ(io.Init(node.get()), vud::kErrNone);
  std::vector<uint8_t> values(12);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(0xA0 + i);
  imu_spi_.SetRegisters(0x20, values);
  // Drops what was recorded so far, so the count below covers the read alone.
  imu_spi_.TakeTransfers();

  std::vector<uint8_t> read(12);
  ASSERT_EQ(io.ReadReg(0x20, read.data(), 12), vud::kErrNone);
  EXPECT_EQ(read, values);
  const auto transfers = imu_spi_.TakeTransfers();
  ASSERT_EQ(transfers.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    // Each transfer is 5 bytes long, and the address bytes are 0xA0, 0xA4 and 0xA8.
    EXPECT_EQ(transfers[i].size(), ImuIo::kChunk + 1);
    EXPECT_EQ(transfers[i][0], 0x80 | (0x20 + 4 * i));
  }

  // Goes out as four bytes at 0x10 and two at 0x14, so register 0x15 gets the sixth value.
  const uint8_t ctrl[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(io.WriteReg(0x10, ctrl, 6), vud::kErrNone);
  EXPECT_EQ(imu_spi_.Register(0x10), 1);
  EXPECT_EQ(imu_spi_.Register(0x15), 6);
  // Register 0x11 held 2 before, so reading 0 shows that the zeros were sent.
  ASSERT_EQ(io.WriteReg(0x10, nullptr, 2), vud::kErrNone);
  EXPECT_EQ(imu_spi_.Register(0x11), 0);

  // The first of the two chunks fails, which ends the read.
  imu_spi_.FailNext(1);
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(io.ReadReg(0x20, read.data(), 8), vud::kErrTimeout);
  EXPECT_TRUE(logs.Contains("read register failed 16"));
  EXPECT_EQ(io.ReadReg(0x20, read.data(), 0), vud::kErrNone);

  auto bad = Node("/dev/imu_bad", {{"bus_name", "vek_spi_4"}, {"spi_mode", "7"}});
  EXPECT_EQ(io.Init(bad.get()), vud::kErrInvalidArg);
  // The client opened earlier was released before the bad configuration was rejected.
  EXPECT_EQ(io.client(), nullptr);
}

}  // namespace
}  // namespace vek::sensors
