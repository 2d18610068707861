// Bus access: buses shared between openers and counted, configuration read
// from the registry, the register utility handle with I3C address
// assignment, and the two bus servers as the application processor uses
// them.

#include "vud/vud_bus.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_bus_test_util.h"
#include "vud/vud_bus_servers.h"
#include "vud/vud_i2c_util.h"
#include "vud/vud_registry.h"

namespace vud {
namespace {

using testing::BusFixture;
using testing::StatRowCount;
using testing::StatString;
using testing::StatU64;

// The registry cases below write this address in decimal, as "41".
constexpr uint8_t kDevice = 0x29;

// Adds the registry and one I2C target to the bus fixture. The registry comes up after the base
// fixture and goes down before it.
class BusTest : public BusFixture {
 protected:
  void SetUp() override {
    BusFixture::SetUp();
    ASSERT_EQ(VudRegistryMgr::Init(), kErrNone);
    sensor_i2c_.AddTarget(kDevice);
  }
  void TearDown() override {
    VudRegistryMgr::Deinit();
    BusFixture::TearDown();
  }

  // Returns a null pointer when the open fails. `err`, if given, receives the result either way,
  // so a caller can check both.
  VudI2cClientPtr OpenI2c(const char* name, VudErr* err = nullptr) {
    VudI2cClient* client = nullptr;
    const VudErr result = VudI2cMgr::OpenBus(name, {400000, kDevice}, &client);
    if (err != nullptr) *err = result;
    return VudI2cClientPtr(client);
  }

  // A registry node at `path` with the given properties.
  refcount::reffed_ptr<VudRegistryNode> Node(
      const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
    refcount::reffed_ptr<VudRegistryNode> node;
    EXPECT_EQ(VudRegistryMgr::AddNodeWithPath(path, &node), kErrNone);
    for (const auto& [key, value] : props) EXPECT_EQ(node->SetProp(key, value, false), kErrNone);
    return node;
  }
};

TEST_F(BusTest, TwoOpenersShareOneBusAndItsRow) {
  VudI2cClientPtr a = OpenI2c("vek_i2c_12");
  VudI2cClientPtr b = OpenI2c("vek_i2c_12");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->bus(), b->bus());
  // Sharing is visible in the count: two separate buses would each show 2, the list and one
  // client.
  EXPECT_EQ(a->bus()->ref_count(), 3u);  // the controller's list and both clients
  ASSERT_EQ(StatRowCount("i2c_bus_stat"), 1u);
  EXPECT_EQ(StatString("i2c_bus_stat", 0, "name"), "vek_i2c_12");

  const uint8_t reg = 0x10;
  uint8_t value[2] = {};
  EXPECT_EQ(a->Transfer(&reg, 1, value, 2, kVudI2cUtilTimeoutNs), kErrNone);
  EXPECT_EQ(b->Transfer(&reg, 1, value, 1, kVudI2cUtilTimeoutNs), kErrNone);
  // The byte columns add up over both clients: tx is 1 + 1 = 2 and rx is 2 + 1 = 3.
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "transfer_count"), 2u);
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "tx_count"), 2u);
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "rx_count"), 3u);

  // A second bus gets its own row; releasing clients keeps the buses.
  VudI2cClientPtr pmic = OpenI2c("vek_i2c_2");
  ASSERT_NE(pmic, nullptr);
  // The controller's list still holds a reference to each bus, so dropping the last client removes
  // neither the bus nor its statistics row.
  a.reset();
  b.reset();
  pmic.reset();
  EXPECT_EQ(StatRowCount("i2c_bus_stat"), 2u);
}

TEST_F(BusTest, AFailedTransferCountsOnlyAsAnError) {
  VudI2cClientPtr client = OpenI2c("vek_i2c_12");
  ASSERT_NE(client, nullptr);
  // Makes just the next transfer fail, with a status that must come back translated to
  // kErrTimeout.
  sensor_i2c_.FailNext(1, pw::Status::DeadlineExceeded());
  const uint8_t reg = 0;
  uint8_t value = 0;
  EXPECT_EQ(client->Transfer(&reg, 1, &value, 1, kVudI2cUtilTimeoutNs), kErrTimeout);
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "transfer_err_count"), 1u);
  // Bytes of a failed transfer must not be counted, even though one tx byte and one rx byte were
  // asked for.
  for (const char* column : {"transfer_count", "tx_count", "rx_count", "ccc_count"}) {
    EXPECT_EQ(StatU64("i2c_bus_stat", 0, column), 0u) << column;
  }
  // The board's client has no CCC support.
  uint8_t byte = 0;
  // An unsupported CCC is still counted as a failed transfer, which takes the error count from 1
  // to 2 while ccc_count is left alone.
  EXPECT_EQ(client->TransferCcc(kVudI3cCccGetstatus, false, &byte, 1, 0), kErrNotSupported);
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "transfer_err_count"), 2u);
}

TEST_F(BusTest, NamesOffThePatternAreRefused) {
  VudErr err = kErrNone;
  EXPECT_EQ(OpenI2c("sensor_i2c", &err), nullptr);
  // The two managers report an unknown bus differently: I2C gives kErrNoMem and SPI gives
  // kErrNotFound. Callers, the servers among them, pass these codes on, so the difference is part
  // of the behaviour.
  EXPECT_EQ(err, kErrNoMem);

  pw::log_host::ScopedCapture logs;
  VudSpiClient* spi = nullptr;
  EXPECT_EQ(VudSpiMgr::OpenBus("imu_spi", {1, 8000000, 8, -1, 0}, &spi), kErrNotFound);
  EXPECT_EQ(spi, nullptr);
  EXPECT_TRUE(logs.Contains("Could not find SPI bus imu_spi."));

  // Names on the pattern for buses this board does not have (268 would be
  // bus 12 cut to a byte) are refused the same way, not fatal.
  for (const char* name : {"vek_i2c_3", "vek_i2c_268"}) {
    // Reset for each name, so a code left by the previous open cannot satisfy the check.
    err = kErrNone;
    EXPECT_EQ(OpenI2c(name, &err), nullptr) << name;
    EXPECT_EQ(err, kErrNoMem) << name;
  }
  EXPECT_EQ(VudSpiMgr::OpenBus("vek_spi_2", {1, 8000000, 8, -1, 0}, &spi), kErrNotFound);
  EXPECT_EQ(spi, nullptr);
  EXPECT_TRUE(logs.Contains("No bus vek_spi_2 on this board."));
  // A refused name must not leave a half-made bus behind, which would show up as a statistics row.
  EXPECT_EQ(StatRowCount("i2c_bus_stat"), 0u);
  EXPECT_EQ(StatRowCount("spi_bus_stat"), 0u);
}

TEST_F(BusTest, SpiConfigurationsAreCheckedBeforeAnyController) {
  // The config values are mode, frequency, word size, chip select GPIO and chip select delay. Each
  // case spoils one of the first three and keeps the rest valid, so the expected log line names
  // the one cause.
  struct Case {
    VudSpiConfig config;
    const char* log;
  } cases[] = {
      {{0, 8000000, 8, -1, 0}, "Invalid SPI bus mode 0."},
      {{5, 8000000, 8, -1, 0}, "Invalid SPI bus mode 5."},
      {{1, 0, 8, -1, 0}, "Invalid SPI bus frequency 0."},
      {{1, 8000000, 12, -1, 0}, "Invalid SPI bus word size 12."},
  };
  for (const Case& c : cases) {
    pw::log_host::ScopedCapture logs;
    VudSpiClient* client = nullptr;
    EXPECT_EQ(VudSpiMgr::OpenBus("vek_spi_4", c.config, &client), kErrInvalidValue) << c.log;
    EXPECT_TRUE(logs.Contains(c.log)) << c.log;
  }
  // The bus name was valid in every case, so an empty table shows that the configuration is
  // checked before a bus is created.
  EXPECT_EQ(StatRowCount("spi_bus_stat"), 0u);

  VudSpiClient* opened = nullptr;
  // Mode 4 and a 32-bit word are accepted, in contrast to mode 5 and word size 12 above.
  ASSERT_EQ(VudSpiMgr::OpenBus("vek_spi_4", {4, 8000000, 32, -1, 0}, &opened), kErrNone);
  VudSpiClientPtr client(opened);
  // The top bit marks a register read, giving 0x8F on the wire. The two zero bytes only supply
  // clocks for the answer.
  const uint8_t tx[3] = {0x80 | 0x0F, 0, 0};
  uint8_t rx[3] = {};
  imu_spi_.SetRegisters(0x0F, {0x6C, 0x11});
  EXPECT_EQ(client->Transfer(tx, rx, 3, 0), kErrNone);
  // The register value starts at rx[1], because rx[0] arrives while the address byte is still
  // being sent.
  EXPECT_EQ(rx[1], 0x6C);
  imu_spi_.FailNext(1);
  // The failed transfer leaves transfer_count at 1 and byte_count at 3, the values from the good
  // transfer before it, and raises only the error count.
  EXPECT_EQ(client->Transfer(tx, rx, 3, 0), kErrTimeout);
  EXPECT_EQ(StatU64("spi_bus_stat", 0, "transfer_count"), 1u);
  EXPECT_EQ(StatU64("spi_bus_stat", 0, "byte_count"), 3u);
  EXPECT_EQ(StatU64("spi_bus_stat", 0, "transfer_err_count"), 1u);
}

TEST_F(BusTest, SpiConfigurationFromTheRegistry) {
  // The registry counts SPI modes from 0 and VudSpiConfig from 1, so "0" becomes 1, "3" becomes 4
  // and "4" is refused. A chip select delay of 5000 is limited to 1000. Without the chip select
  // properties the GPIO is -1 and the delay 0, but a missing bus_freq_hz fails with kErrNotFound.
  struct Case {
    std::vector<std::pair<const char*, const char*>> props;
    VudErr err;
    VudSpiConfig want;
  } cases[] = {
      {{{"spi_mode", "4"}, {"bus_freq_hz", "1000000"}, {"spi_word_size", "8"}}, kErrInvalidArg, {}},
      {{{"spi_mode", "3"},
        {"bus_freq_hz", "1000000"},
        {"spi_word_size", "8"},
        {"cs_gpio", "17"},
        {"cs_clock_delay_us", "5000"}},
       kErrNone,
       {4, 1000000, 8, 17, 1000}},
      {{{"spi_mode", "0"}, {"bus_freq_hz", "8000000"}, {"spi_word_size", "16"}},
       kErrNone,
       {1, 8000000, 16, -1, 0}},
      {{{"spi_mode", "0"}, {"spi_word_size", "16"}}, kErrNotFound, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own path, so properties of an earlier node cannot fill in one that this
    // case leaves out.
    const std::string path = "/dev/spi_case" + std::to_string(n++);
    auto node = Node(path.c_str(), c.props);
    // The nines match no expected value. After a failure they show that the output was left alone,
    // and after a success that all five fields were written.
    VudSpiConfig config{9, 9, 9, 9, 9};
    ASSERT_EQ(VudSpiMgr::GetConfig(node.get(), &config), c.err) << path;
    if (c.err != kErrNone) {
      EXPECT_EQ(config.spi_mode, 9) << "written on failure: " << path;
      continue;
    }
    EXPECT_EQ(config.spi_mode, c.want.spi_mode) << path;
    EXPECT_EQ(config.bus_freq_hz, c.want.bus_freq_hz) << path;
    EXPECT_EQ(config.spi_word_size, c.want.spi_word_size) << path;
    EXPECT_EQ(config.cs_gpio, c.want.cs_gpio) << path;
    EXPECT_EQ(config.cs_clock_delay_us, c.want.cs_clock_delay_us) << path;
  }
}

TEST_F(BusTest, UtilHandleConfigurationFromTheRegistry) {
  // An I2C rate of 1000000 is limited to 400000, while i3c_freq_hz, when absent, takes the
  // unlimited 1000000. Duty cycle and read length default to 50 and 64; a duty of 150 is cut to
  // 100 and a length of 4 raised to 8. An i3c_addr of 127 is refused, and a missing bus_addr gives
  // kErrNotFound. Having i3c_addr is what turns a handle into an I3C one here.
  struct Case {
    std::vector<std::pair<const char*, const char*>> props;
    VudErr err;
    uint32_t i2c_freq;
    bool i3c;
    uint32_t i3c_freq = 0;
    uint32_t duty = 0;
    uint16_t mrl = 0;
  } cases[] = {
      {{{"bus_name", "vek_i2c_12"}, {"bus_addr", "41"}, {"bus_freq_hz", "1000000"}},
       kErrNone,
       400000,
       false},
      {{{"bus_name", "vek_i3c_12"},
        {"bus_addr", "41"},
        {"bus_freq_hz", "1000000"},
        {"i3c_addr", "48"}},
       kErrNone,
       400000,
       true,
       1000000,
       50,
       64},
      {{{"bus_name", "vek_i3c_12"},
        {"bus_addr", "41"},
        {"bus_freq_hz", "100000"},
        {"i3c_addr", "48"},
        {"i3c_freq_hz", "12500000"},
        {"i3c_push_pull_duty_cycle_pct", "150"},
        {"i3c_mrl", "4"}},
       kErrNone,
       100000,
       true,
       12500000,
       100,
       8},
      {{{"bus_name", "vek_i3c_12"},
        {"bus_addr", "41"},
        {"bus_freq_hz", "100000"},
        {"i3c_addr", "127"}},
       kErrInvalidArg,
       100000,
       false},
      {{{"bus_name", "vek_i2c_12"}, {"bus_freq_hz", "100000"}}, kErrNotFound, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = "/dev/i2c_case" + std::to_string(n++);
    auto node = Node(path.c_str(), c.props);
    auto handle = refcount::AdoptRef(new VudI2cUtilHandle());
    ASSERT_EQ(handle->Init(node.get()), c.err) << path;
    // The frequencies listed for failing cases are never compared, because the loop moves on here.
    if (c.err != kErrNone) continue;
    EXPECT_EQ(handle->i2c_config().bus_freq_hz, c.i2c_freq) << path;
    EXPECT_EQ(handle->i2c_config().bus_addr, 41u) << path;
    // This has to be an ASSERT: the lines after it dereference i3c_config(), which is meant for
    // I3C handles.
    ASSERT_EQ(handle->is_i3c(), c.i3c) << path;
    if (!c.i3c) continue;
    EXPECT_EQ(handle->i3c_config()->bus_addr, 48u) << path;
    EXPECT_EQ(handle->i3c_config()->i3c_freq_hz, c.i3c_freq) << path;
    EXPECT_EQ(handle->i3c_config()->i3c_push_pull_duty_cycle_pct, c.duty) << path;
    EXPECT_EQ(handle->i3c_config()->i3c_mrl, c.mrl) << path;
  }
}

TEST_F(BusTest, UtilHandleReadsAndWritesRegisters) {
  auto node =
      Node("/dev/als", {{"bus_name", "vek_i2c_12"}, {"bus_addr", "41"}, {"bus_freq_hz", "400000"}});
  auto handle = refcount::AdoptRef(new VudI2cUtilHandle());
  ASSERT_EQ(handle->Init(node.get()), kErrNone);

  {
    pw::log_host::ScopedCapture logs;
    uint8_t byte = 0;
    // Init only reads the configuration. Until a first Open there is no client, so reads and
    // writes give kErrPermission and Close gives kErrInvalidState.
    EXPECT_EQ(handle->Read(0x92, &byte, 1), kErrPermission);
    EXPECT_EQ(handle->Write(0x80, &byte, 1), kErrPermission);
    EXPECT_EQ(handle->Close(), kErrInvalidState);
    EXPECT_TRUE(logs.Contains("Err 12 closing I2C bus."));
    // The log shows the address in hex, 0x29 for the registry's "41", and ends with the numeric
    // error code.
    EXPECT_TRUE(logs.Contains("Failed to write 1 byte to I2C device 0x29 at 0x80. (14)"));
  }

  {
    // Each connection opens the handle for its scope, so two of them raise open_count to 2 and
    // leaving the block brings it back to 0.
    VudI2cUtilConnection first(handle.get());
    VudI2cUtilConnection second(handle.get());
    ASSERT_TRUE(first.opened());
    EXPECT_EQ(handle->open_count(), 2u);
    sensor_i2c_.SetRegisters(kDevice, 0x92, {0x5A});
    uint8_t id = 0;
    EXPECT_EQ(handle->Read(0x92, &id, 1), kErrNone);
    EXPECT_EQ(id, 0x5A);
    const uint8_t enable[2] = {0x03, 0x10};
    // Writes go to consecutive registers: 0x03 lands in 0x80 and 0x10 in 0x81, which is the one
    // checked.
    EXPECT_EQ(handle->Write(0x80, enable, 2), kErrNone);
    EXPECT_EQ(sensor_i2c_.Register(kDevice, 0x81), 0x10);
  }
  EXPECT_EQ(handle->open_count(), 0u);
  // The client stays open until the handle goes.
  uint8_t id = 0;
  // An open_count of 0 therefore does not mean that access is refused; compare the kErrPermission
  // before the first Open.
  EXPECT_EQ(handle->Read(0x92, &id, 1), kErrNone);
}

// A controller whose clients speak CCC, recording each command.
class CccController : public VudI2cController {
 public:
  // `addr` is the address of the client that sent the command, which lets tests tell the static
  // address from the dynamic one.
  struct Ccc {
    uint8_t code;
    bool is_write;
    std::vector<uint8_t> data;
    uint32_t addr;
  };
  std::vector<Ccc> sent;
  // Commands with these codes fail with kErrTimeout, but they are still recorded in `sent`.
  std::vector<uint8_t> fail_codes;
  // The length answered to GETMRL, high byte first: {0x00, 0x20} is 32.
  uint8_t getmrl[2] = {0x00, 0x20};

  VudErr CreateBus(const char* name, refcount::reffed_ptr<VudI2cBus>* out) override {
    // Claims only names with this 8-character prefix, such as "ccc_i3c_1", and leaves the board's
    // "vek_" names to the board's own controller.
    if (std::strncmp(name, "ccc_i3c_", 8) != 0) return kErrNotFound;
    auto bus = refcount::AdoptRef(new TestBus());
    const VudErr err = bus->Init(name);
    // The bus is handed out only once Init has succeeded; otherwise the local reference drops it.
    if (err == kErrNone) *out = bus;
    return err;
  }
  VudErr CreateClient(VudI2cBus* bus, const VudI2cConfig& config, VudI2cClient** out) override {
    *out = new Client(this, bus, config);
    return kErrNone;
  }

 private:
  class TestBus : public VudI2cBus {};
  class Client : public VudI2cClient {
   public:
    // The owner is a plain pointer, so the controller has to outlive its clients.
    Client(CccController* owner, VudI2cBus* bus, const VudI2cConfig& config)
        : VudI2cClient(bus, config), owner_(owner) {}

   protected:
    VudErr TransferDerived(const uint8_t*, uint32_t, uint8_t*, uint32_t, uint64_t) override {
      return kErrNone;
    }
    VudErr TransferCccDerived(uint8_t ccc, bool is_write, uint8_t* data, uint32_t len,
                              uint64_t) override {
      // Recorded before the failure check so that tests see failed attempts in order. The bytes
      // are copied because the buffer belongs to the caller. For a read command they are what the
      // buffer held before the answer.
      owner_->sent.push_back({ccc, is_write, std::vector<uint8_t>(data, data + len), bus_addr()});
      for (uint8_t code : owner_->fail_codes) {
        if (code == ccc) return kErrTimeout;
      }
      if (ccc == kVudI3cCccGetmrl) std::memcpy(data, owner_->getmrl, 2);
      return kErrNone;
    }

   private:
    CccController* owner_;
  };
};

// Runs a handle against CccController, with static address 106, dynamic address 48 and a maximum
// read length of 300. The tests steer it through fail_codes and check the order of commands in
// `sent`.
class I3cTest : public BusTest {
 protected:
  void SetUp() override {
    BusTest::SetUp();
    ASSERT_EQ(controller_.Init(), kErrNone);
    // The controller must be registered before a handle opens "ccc_i3c_1", since the board's
    // controller does not offer that bus.
    ASSERT_EQ(VudI2cMgr::AddController(&controller_), kErrNone);
    node_ = Node("/dev/imu3", {{"bus_name", "ccc_i3c_1"},
                               {"bus_addr", "106"},
                               {"bus_freq_hz", "400000"},
                               {"i3c_addr", "48"},
                               {"i3c_mrl", "300"}});
    handle_ = refcount::AdoptRef(new VudI2cUtilHandle());
    ASSERT_EQ(handle_->Init(node_.get()), kErrNone);
  }
  void TearDown() override {
    // The handle goes first, because its client points back to the controller that is removed and
    // shut down next.
    handle_ = nullptr;
    VudI2cMgr::RemoveController(&controller_);
    controller_.Deinit();
    BusTest::TearDown();
  }
  // Open sleeps 100 us after SETDASA: run it on a framework thread.
  VudErr OpenOnThread() {
    // Lives on this stack frame while the other thread uses it, which is why the function joins
    // the thread before returning.
    struct Ctx {
      VudI2cUtilHandle* handle;
      VudErr err = kErrUnknown;
      std::atomic<bool> done{false};
    } ctx{handle_.get()};
    refcount::reffed_ptr<VudThread> thread;
    EXPECT_EQ(VudThread::Create(
                  [](void* p) {
                    auto* c = static_cast<Ctx*>(p);
                    c->err = c->handle->Open();
                    // Set after err, so whoever sees `done` as true also sees the final result.
                    c->done = true;
                  },
                  &ctx, kVudHeapMain, nullptr, NewThreadAttrs("opener"), &thread),
              kErrNone);
    // Test time moves only as this loop advances it. One 1 ms step is longer than the 100 us
    // sleep, and up to ten leave room for scheduling.
    for (int ms = 0; ms < 10 && !ctx.done; ++ms) AdvanceMs(1);
    EXPECT_TRUE(ctx.done);
    thread->Join();
    return ctx.err;
  }

  CccController controller_;
  refcount::reffed_ptr<VudRegistryNode> node_;
  refcount::reffed_ptr<VudI2cUtilHandle> handle_;
};

TEST_F(I3cTest, AssignsTheDynamicAddressOnce) {
  ASSERT_EQ(OpenOnThread(), kErrNone);
  ASSERT_EQ(controller_.sent.size(), 3u);
  EXPECT_EQ(controller_.sent[0].code, kVudI3cCccSetdasa);
  EXPECT_EQ(controller_.sent[0].addr, 106u);  // sent to the static address
  // The dynamic address travels in the upper seven bits of the byte: 48 << 1 is 96.
  EXPECT_EQ(controller_.sent[0].data, std::vector<uint8_t>{48 << 1});
  EXPECT_EQ(controller_.sent[1].code, kVudI3cCccDisec);
  // Once SETDASA is done, commands go to the new address, 48, instead of 106.
  EXPECT_EQ(controller_.sent[1].addr, 48u);
  EXPECT_EQ(controller_.sent[1].data, std::vector<uint8_t>{kVudI3cDisecAll});
  EXPECT_EQ(controller_.sent[2].code, kVudI3cCccSetmrl);
  // The read length is sent high byte first: 300 is 0x012C, so 0x01 and then 0x2C.
  EXPECT_EQ(controller_.sent[2].data, (std::vector<uint8_t>{0x01, 0x2C}));
  EXPECT_TRUE(handle_->i3c_addr_assigned());
  EXPECT_EQ(handle_->i3c_max_read_length(), 300u);
  EXPECT_EQ(handle_->open_count(), 1u);
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "ccc_count"), 3u);

  controller_.sent.clear();
  ASSERT_EQ(OpenOnThread(), kErrNone);
  // The handle remembers the assignment, so a second open only raises the count. Sending SETDASA
  // again would address a static address that the device has given up.
  EXPECT_TRUE(controller_.sent.empty());
  EXPECT_EQ(handle_->open_count(), 2u);
}

TEST_F(I3cTest, AFailedSetdasaAsksForTheStatusAndAFailedSetmrlReadsTheLength) {
  // A failed SETDASA is tolerated if GETSTATUS then succeeds, since a device that answers at the
  // dynamic address already has it. A failed SETMRL is tolerated too: the handle asks for the
  // device's own length with GETMRL and uses that, here 32 instead of 300.
  controller_.fail_codes = {kVudI3cCccSetdasa, kVudI3cCccSetmrl};
  ASSERT_EQ(OpenOnThread(), kErrNone);
  std::vector<uint8_t> codes;
  for (const auto& c : controller_.sent) codes.push_back(c.code);
  EXPECT_EQ(codes, (std::vector<uint8_t>{kVudI3cCccSetdasa, kVudI3cCccGetstatus, kVudI3cCccDisec,
                                         kVudI3cCccSetmrl, kVudI3cCccGetmrl}));
  EXPECT_EQ(handle_->i3c_max_read_length(), 0x20u);
  EXPECT_EQ(handle_->open_count(), 1u);
}

TEST_F(I3cTest, AFailedAssignmentReleasesTheClientAndTriesAgain) {
  // With GETSTATUS failing as well, nothing shows that the device holds its address, so the open
  // has to fail.
  controller_.fail_codes = {kVudI3cCccSetdasa, kVudI3cCccGetstatus};
  pw::log_host::ScopedCapture logs;
  EXPECT_EQ(OpenOnThread(), kErrTimeout);
  EXPECT_TRUE(logs.Contains("Failed to set i3c addr: 16"));
  // The rate in the message is bus_freq_hz, because the node sets no i3c_freq_hz.
  EXPECT_TRUE(logs.Contains("Err 16 opening I3C bus, addr 48 freq 400000."));
  EXPECT_FALSE(handle_->i3c_addr_assigned());
  EXPECT_EQ(handle_->open_count(), 0u);
  uint8_t byte = 0;
  // The same answer as before any open, which shows that the client was released and not kept half
  // set up.
  EXPECT_EQ(handle_->Read(0, &byte, 1), kErrPermission);

  controller_.fail_codes.clear();
  controller_.sent.clear();
  EXPECT_EQ(OpenOnThread(), kErrNone);
  // Starting again with SETDASA shows that the failed attempt was not remembered as an assignment.
  EXPECT_EQ(controller_.sent.front().code, kVudI3cCccSetdasa);
}

// --- Servers ---

class BusServerTest : public BusTest {
 protected:
  std::vector<uint8_t> Name(const char* name, bool terminated = true) {
    std::vector<uint8_t> out(name, name + std::strlen(name));
    // Leaving out the NUL gives the malformed name that the servers must refuse.
    if (terminated) out.push_back(0);
    return out;
  }
  testing::ApTransport::Resp Send(const VudUuid& uuid, int32_t type,
                                  const flatbuffers::FlatBufferBuilder& payload) {
    refcount::reffed_ptr<VudServer> server;
    EXPECT_EQ(VudServerMgr::FindServer(&uuid, &server), kErrNone);
    // A missing server has already failed the EXPECT above; returning here avoids using a null
    // pointer.
    if (!server) return {};
    ap_->Deliver(type, server->handle(), ++next_req_id_, payload);
    Settle();
    auto responses = ap_->TakeResponses();
    // Every request must be answered exactly once, failed ones included.
    EXPECT_EQ(responses.size(), 1u);
    return responses.empty() ? testing::ApTransport::Resp{} : responses[0];
  }
  testing::ApTransport::Resp I2c(const std::vector<uint8_t>& name, uint32_t addr,
                                 const std::vector<uint8_t>& tx, uint32_t rx_size, bool ccc = false,
                                 bool with_name = true) {
    flatbuffers::FlatBufferBuilder fbb(256);
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> n;
    // An offset left at its default keeps the field out of the table. That is a different case
    // from an empty vector: the server sees a null bus_name in one and a size of 0 in the other.
    if (with_name) n = fbb.CreateVector(name);
    auto t = fbb.CreateVector(tx);
    fbb.Finish(CreateVudMsgI2cTransferReq(fbb, n, 400000, addr, t, rx_size, ccc, 0x90));
    return Send(kVudI2cServerUuid, kVudReqI2cTransfer, fbb);
  }
  testing::ApTransport::Resp Spi(const std::vector<uint8_t>& name, const std::vector<uint8_t>& tx,
                                 uint32_t mode, uint32_t freq, uint32_t word_size) {
    flatbuffers::FlatBufferBuilder fbb(256);
    auto n = fbb.CreateVector(name);
    flatbuffers::Offset<flatbuffers::Vector<uint8_t>> t;
    // Empty tx leaves the field out here, so "no tx data" reaches the server as a null vector. The
    // I2C helper above writes an empty vector instead.
    if (!tx.empty()) t = fbb.CreateVector(tx);
    fbb.Finish(CreateVudMsgSpiTransferReq(fbb, n, t, mode, freq, word_size));
    return Send(kVudSpiServerUuid, kVudReqSpiTransfer, fbb);
  }
  // References on the bus besides the controller's list: open clients.
  uint32_t OpenClients(const char* name) {
    VudI2cClientPtr probe = OpenI2c(name);
    // The probe itself holds a reference, so 2 is taken off, one for the list and one for the
    // probe. A count above 0 means that a request kept its client.
    return probe == nullptr ? 0 : probe->bus()->ref_count() - 2;
  }
  std::vector<uint8_t> RxData(const testing::ApTransport::Resp& r, bool i2c) {
    if (i2c) {
      const VudMsgI2cTransferResp* m = nullptr;
      EXPECT_EQ(VudMsgGet(r.data.data(), r.data.size(), &m), kErrNone);
      if (m == nullptr || m->rx_data() == nullptr) return {};
      // Copies the bytes out, so the result does not depend on the response buffer. A missing
      // rx_data and an empty one both come back as an empty vector.
      return {m->rx_data()->begin(), m->rx_data()->end()};
    }
    const VudMsgSpiTransferResp* m = nullptr;
    EXPECT_EQ(VudMsgGet(r.data.data(), r.data.size(), &m), kErrNone);
    if (m == nullptr || m->rx_data() == nullptr) return {};
    return {m->rx_data()->begin(), m->rx_data()->end()};
  }
};

TEST_F(BusServerTest, I2cTransferReadsARegister) {
  sensor_i2c_.SetRegisters(kDevice, 0x92, {0x5A, 0x01});
  // The tx byte selects register 0x92 and the two rx bytes come from 0x92 and 0x93.
  auto r = I2c(Name("vek_i2c_12"), kDevice, {0x92}, 2);
  ASSERT_EQ(r.err, kErrNone);
  EXPECT_EQ(r.type, kVudReqI2cTransfer);
  EXPECT_EQ(RxData(r, true), (std::vector<uint8_t>{0x5A, 0x01}));
  EXPECT_EQ(OpenClients("vek_i2c_12"), 0u);
  // A write without a read answers an empty rx_data.
  r = I2c(Name("vek_i2c_12"), kDevice, {0x80, 0x03}, 0);
  ASSERT_EQ(r.err, kErrNone);
  EXPECT_TRUE(RxData(r, true).empty());
  EXPECT_EQ(sensor_i2c_.Register(kDevice, 0x80), 0x03);
}

TEST_F(BusServerTest, I2cRequestsThatFailAreAnsweredWithTheirError) {
  // Sizes of 4096 are refused in either direction, while 4095 passes after the loop, which pins
  // the limit from both sides. The errors of the manager and the client must reach the peer
  // unchanged, such as kErrNoMem for a name off the pattern.
  struct Case {
    const char* what;
    std::vector<uint8_t> name;
    bool with_name;
    uint32_t addr;
    std::vector<uint8_t> tx;
    uint32_t rx_size;
    bool ccc;
    VudErr err;
  } cases[] = {
      {"no name", {}, false, kDevice, {0}, 1, false, kErrInvalidMsg},
      {"empty name", {}, true, kDevice, {0}, 1, false, kErrInvalidMsg},
      {"unterminated name",
       Name("vek_i2c_12", false),
       true,
       kDevice,
       {0},
       1,
       false,
       kErrInvalidMsg},
      {"no such device", Name("vek_i2c_12"), true, 0x55, {0}, 1, false, kErrUnavailable},
      {"CCC on the board", Name("vek_i2c_12"), true, kDevice, {}, 2, true, kErrNotSupported},
      {"rx of 4096 bytes", Name("vek_i2c_12"), true, kDevice, {0}, 4096, false, kErrInvalidArg},
      {"tx of 4096 bytes", Name("vek_i2c_12"), true, kDevice, std::vector<uint8_t>(4096), 0, false,
       kErrInvalidArg},
      {"name off the pattern", Name("i2c_twelve"), true, kDevice, {0}, 1, false, kErrNoMem},
  };
  for (const Case& c : cases) {
    // Empties the record of bus calls, so the check below sees only what this request caused.
    sensor_i2c_.TakeCalls();
    auto r = I2c(c.name, c.addr, c.tx, c.rx_size, c.ccc, c.with_name);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_TRUE(r.data.empty()) << c.what;
    EXPECT_EQ(OpenClients("vek_i2c_12"), 0u) << c.what;
    // These errors come from the server's own checks, made before it opens a bus, so the device
    // must not have been touched.
    if (c.err == kErrInvalidArg || c.err == kErrInvalidMsg) {
      EXPECT_TRUE(sensor_i2c_.TakeCalls().empty()) << c.what;
    }
  }
  // The largest transfer the initiator takes goes through.
  auto r = I2c(Name("vek_i2c_12"), kDevice, {0}, 4095);
  EXPECT_EQ(r.err, kErrNone);
  EXPECT_EQ(RxData(r, true).size(), 4095u);
  EXPECT_EQ(StatU64("i2c_bus_stat", 0, "transfer_err_count"), 2u);  // the NAK and the CCC
}

TEST_F(BusServerTest, SpiTransferAndItsRefusals) {
  imu_spi_.SetRegisters(0x0F, {0x6C});
  auto r = Spi(Name("vek_spi_4"), {0x8F, 0x00}, 1, 8000000, 8);
  ASSERT_EQ(r.err, kErrNone);
  EXPECT_EQ(r.type, kVudReqSpiTransfer);
  // The first byte was clocked in during the address, so the register value 0x6C is in second
  // place.
  EXPECT_EQ(RxData(r, false), (std::vector<uint8_t>{0x00, 0x6C}));

  // Mode 257 is there because its low byte is 1, a valid mode; it has to be refused like mode 0.
  // "no tx data" has a valid configuration, so the server has already opened a client when it
  // refuses, and that client must be released too.
  struct Case {
    const char* what;
    std::vector<uint8_t> name;
    std::vector<uint8_t> tx;
    uint32_t mode, freq, word_size;
    VudErr err;
  } cases[] = {
      {"mode 0", Name("vek_spi_4"), {0x8F}, 0, 8000000, 8, kErrInvalidValue},
      {"mode 5", Name("vek_spi_4"), {0x8F}, 5, 8000000, 8, kErrInvalidValue},
      {"mode 257", Name("vek_spi_4"), {0x8F}, 257, 8000000, 8, kErrInvalidValue},
      {"word size 12", Name("vek_spi_4"), {0x8F}, 1, 8000000, 12, kErrInvalidValue},
      {"frequency 0", Name("vek_spi_4"), {0x8F}, 1, 0, 8, kErrInvalidValue},
      {"no tx data", Name("vek_spi_4"), {}, 1, 8000000, 8, kErrInvalidMsg},
      {"unterminated name", Name("vek_spi_4", false), {0x8F}, 1, 8000000, 8, kErrInvalidMsg},
      {"name off the pattern", Name("spi_nine"), {0x8F}, 1, 8000000, 8, kErrNotFound},
  };
  for (const Case& c : cases) {
    imu_spi_.TakeTransfers();
    r = Spi(c.name, c.tx, c.mode, c.freq, c.word_size);
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_TRUE(r.data.empty()) << c.what;
    // Each refusal happens before Transfer is called, so the SPI device sees no traffic.
    EXPECT_TRUE(imu_spi_.TakeTransfers().empty()) << c.what;
  }
  // Every request released its client: only the list holds the bus.
  VudSpiClient* probe = nullptr;
  // A frequency of 1 is enough, as the probe never transfers and only 0 is refused above.
  ASSERT_EQ(VudSpiMgr::OpenBus("vek_spi_4", {1, 1, 8, -1, 0}, &probe), kErrNone);
  VudSpiClientPtr held(probe);
  // One reference is the list's and one the probe's; a client left over from any request above
  // would make it 3 or more.
  EXPECT_EQ(held->bus()->ref_count(), 2u);
}

}  // namespace
}  // namespace vud
