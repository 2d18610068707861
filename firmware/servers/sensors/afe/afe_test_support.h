#pragma once

// Test support of the front end's tests: a register file standing for the
// chip behind the register access (24-bit registers, pages, a FIFO read
// from register 0xFF), and the bus fixture with the chip model on the
// front end's SPI bus ("vek_spi_1").

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#include "pw_spi/chip_selector.h"
#include "pw_spi/device.h"
#include "pw_sync/borrow.h"
#include "pw_sync/mutex.h"
#include "sim_devices/sim_afe4510.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vek/sensors/io.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_registry.h"
#include "vud/vud_vek_bus.h"

namespace vek::sensors::afe::ti::testing {

// Registers as a map of (page, address) to value; reads of 0xFF take the
// FIFO bytes in order.
class FakeAfeIo : public IoBase {
 public:
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    if (fail_reads_) return vud::kErrTimeout;
    if (address == 0xFF) {
      for (uint32_t i = 0; i < length; ++i) data[i] = at_ < fifo_.size() ? fifo_[at_++] : 0;
      return vud::kErrNone;
    }
    for (uint32_t i = 0; i + 3 <= length; i += 3) {
      const uint32_t v = regs_[{page_, static_cast<uint16_t>(address + i / 3)}];
      data[i] = static_cast<uint8_t>(v);
      data[i + 1] = static_cast<uint8_t>(v >> 8);
      data[i + 2] = static_cast<uint8_t>(v >> 16);
    }
    return vud::kErrNone;
  }
  vud::VudErr WriteReg(uint16_t address, const uint8_t* data, uint32_t length) override {
    for (uint32_t i = 0; i + 3 <= length; i += 3) {
      const uint32_t v =
          data == nullptr ? 0 : data[i] | data[i + 1] << 8 | uint32_t{data[i + 2]} << 16;
      const std::pair<uint8_t, uint16_t> key{page_, static_cast<uint16_t>(address + i / 3)};
      regs_[key] = v;
      writes_.push_back({key.first, key.second, v});
    }
    return vud::kErrNone;
  }
  vud::VudErr ChangeRegisterPage(uint8_t page) override {
    page_ = page;
    return vud::kErrNone;
  }
  void SetRegisterSize(uint8_t size) override { size_ = size; }
  uint8_t GetRegisterSize() override { return size_; }
  vud::VudErr EnableReadMode(bool) override { return vud::kErrNone; }
  vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  vud::VudErr Deinit() override { return vud::kErrNone; }

  uint32_t Reg(uint8_t page, uint16_t address) { return regs_[{page, address}]; }
  void SetReg(uint8_t page, uint16_t address, uint32_t value) { regs_[{page, address}] = value; }
  // Words as the chip sends them: `size` bytes each, least significant
  // first in memory (the register access has already swapped them).
  void SetFifoWords(const std::vector<uint32_t>& words, uint8_t size) {
    fifo_.clear();
    at_ = 0;
    for (uint32_t w : words) {
      for (uint8_t b = 0; b < size; ++b) fifo_.push_back(static_cast<uint8_t>(w >> (8 * b)));
    }
  }
  struct Write {
    uint8_t page;
    uint16_t address;
    uint32_t value;
  };
  std::vector<Write> TakeWrites() { return std::exchange(writes_, {}); }
  uint8_t page() const { return page_; }
  bool fail_reads_ = false;

 private:
  std::map<std::pair<uint8_t, uint16_t>, uint32_t> regs_;
  std::vector<Write> writes_;
  std::vector<uint8_t> fifo_;
  size_t at_ = 0;
  uint8_t page_ = 0;
  uint8_t size_ = 3;
};

// The framework's buses with the chip model as the front end's SPI device
// (bus 1) and its registry node.
class AfeBusFixture : public vud::testing::SensorFixture {
 protected:
  static constexpr uint8_t kAfeBus = 1;

  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudSpiMgr::Init(), vud::kErrNone);
    ASSERT_EQ(vud::VudVekSpiControllerMgr::Init(spi_devices_), vud::kErrNone);
    node_ = Node("/dev/afe4510/0", {{"bus_name", "vek_spi_1"},
                                    {"bus_freq_hz", "24000000"},
                                    {"spi_mode", "0"},
                                    {"spi_word_size", "8"},
                                    {"intr_id", "3"},
                                    {"interrupt_base_mask", "255"},
                                    {"enabled", "1"}});
    Node("/afe/0", {});
  }
  void TearDown() override {
    node_ = nullptr;
    vud::VudVekSpiControllerMgr::Deinit();
    vud::VudSpiMgr::Deinit();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  refcount::reffed_ptr<vud::VudRegistryNode> Node(
      const char* path, const std::vector<std::pair<const char*, const char*>>& props) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::AddNodeWithPath(path, &node), vud::kErrNone);
    for (const auto& [key, value] : props)
      EXPECT_EQ(node->SetProp(key, value, false), vud::kErrNone);
    return node;
  }

  struct Selector : pw::spi::ChipSelector {
    pw::Status SetActive(bool) override { return pw::OkStatus(); }
  };

  device::palvine::host::Afe4510Model model_;
  device::palvine::host::Afe4510SpiInitiator initiator_{model_};
  pw::sync::VirtualMutex mutex_;
  pw::sync::Borrowable<pw::spi::Initiator> borrowable_{initiator_, mutex_};
  Selector selector_;
  pw::spi::Device device_{borrowable_,
                          {pw::spi::ClockPolarity::kActiveHigh, pw::spi::ClockPhase::kRisingEdge, 8,
                           pw::spi::BitOrder::kMsbFirst},
                          selector_};
  std::array<vud::VudVekSpiDeviceEntry, 1> spi_devices_{{{kAfeBus, &device_}}};
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
};

}  // namespace vek::sensors::afe::ti::testing
