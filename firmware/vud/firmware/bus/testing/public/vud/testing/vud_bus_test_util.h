#pragma once

// Test doubles of the bus layer: an I2C initiator with register-file
// targets, a SPI device holding a register file, and a fixture that brings
// up the bus managers with the board binding over them (I2C buses 2, 12;
// SPI bus 4).
//
// The I2C targets behave like the simulator's: a write's first byte sets
// the register pointer, the rest are stored from there, reads continue
// from the pointer; an address without a target does not acknowledge. The
// SPI device's first byte is the address, bit 7 set for a read; it answers
// the registers from there in the following bytes and stores written ones.
// Either can be told to fail its next transfers.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "pw_i2c/initiator.h"
#include "pw_spi/chip_selector.h"
#include "pw_spi/device.h"
#include "pw_spi/initiator.h"
#include "pw_sync/borrow.h"
#include "pw_sync/mutex.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_bus.h"
#include "vud/vud_vek_bus.h"

namespace vud::testing {

class FakeI2cInitiator : public pw::i2c::Initiator {
 public:
  void AddTarget(uint8_t address) {
    std::lock_guard lock(mutex_);
    targets_[address];
  }
  void SetRegisters(uint8_t address, uint8_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(mutex_);
    for (size_t i = 0; i < bytes.size(); ++i)
      targets_[address].regs[(offset + i) & 0xFF] = bytes[i];
  }
  uint8_t Register(uint8_t address, uint8_t reg) {
    std::lock_guard lock(mutex_);
    return targets_[address].regs[reg];
  }
  // The next `count` transfers fail with `status`.
  void FailNext(int count, pw::Status status = pw::Status::Unavailable()) {
    std::lock_guard lock(mutex_);
    fail_next_ = count;
    fail_status_ = status;
  }
  struct Call {
    uint8_t address;
    std::vector<uint8_t> tx;
    size_t rx_size;
  };
  std::vector<Call> TakeCalls() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  struct Target {
    std::array<uint8_t, 256> regs{};
    uint8_t pointer = 0;
  };
  pw::Status DoWriteReadFor(pw::i2c::Address address, pw::ConstByteSpan tx, pw::ByteSpan rx,
                            pw::chrono::SystemClock::duration) override {
    std::lock_guard lock(mutex_);
    const auto* out = reinterpret_cast<const uint8_t*>(tx.data());
    calls_.push_back(
        {address.GetSevenBit(), std::vector<uint8_t>(out, out + tx.size()), rx.size()});
    if (fail_next_ > 0) {
      --fail_next_;
      return fail_status_;
    }
    auto it = targets_.find(address.GetSevenBit());
    if (it == targets_.end()) return pw::Status::Unavailable();
    Target& t = it->second;
    for (size_t i = 0; i < tx.size(); ++i) {
      if (i == 0) {
        t.pointer = out[0];
      } else {
        t.regs[t.pointer++] = out[i];
      }
    }
    auto* in = reinterpret_cast<uint8_t*>(rx.data());
    for (size_t i = 0; i < rx.size(); ++i) in[i] = t.regs[t.pointer++];
    return pw::OkStatus();
  }

  std::mutex mutex_;
  std::map<uint8_t, Target> targets_;
  int fail_next_ = 0;
  pw::Status fail_status_;
  std::vector<Call> calls_;
};

class FakeSpiRegisterDevice {
 public:
  static constexpr uint8_t kReadFlag = 0x80;

  FakeSpiRegisterDevice()
      : borrowable_(initiator_, mutex_),
        device_(borrowable_,
                {pw::spi::ClockPolarity::kActiveHigh, pw::spi::ClockPhase::kRisingEdge, 8,
                 pw::spi::BitOrder::kMsbFirst},
                selector_) {}

  pw::spi::Device* device() { return &device_; }
  void SetRegisters(uint8_t offset, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(initiator_.state);
    for (size_t i = 0; i < bytes.size(); ++i) initiator_.regs[(offset + i) & 0x7F] = bytes[i];
  }
  uint8_t Register(uint8_t reg) {
    std::lock_guard lock(initiator_.state);
    return initiator_.regs[reg & 0x7F];
  }
  void FailNext(int count) {
    std::lock_guard lock(initiator_.state);
    initiator_.fail_next = count;
  }
  // The bytes clocked out by each transfer.
  std::vector<std::vector<uint8_t>> TakeTransfers() {
    std::lock_guard lock(initiator_.state);
    return std::exchange(initiator_.transfers, {});
  }

 private:
  struct Initiator : pw::spi::Initiator {
    std::mutex state;
    std::array<uint8_t, 128> regs{};
    int fail_next = 0;
    std::vector<std::vector<uint8_t>> transfers;
    pw::Status DoConfigure(const pw::spi::Config&) override { return pw::OkStatus(); }
    pw::Status DoWriteRead(pw::ConstByteSpan write, pw::ByteSpan read) override {
      std::lock_guard lock(state);
      const auto* out = reinterpret_cast<const uint8_t*>(write.data());
      transfers.emplace_back(out, out + write.size());
      if (fail_next > 0) {
        --fail_next;
        return pw::Status::DeadlineExceeded();
      }
      if (write.empty()) return pw::OkStatus();
      const bool is_read = (out[0] & kReadFlag) != 0;
      uint8_t addr = out[0] & 0x7F;
      auto* in = reinterpret_cast<uint8_t*>(read.data());
      for (size_t i = 1; i < write.size(); ++i, addr = (addr + 1) & 0x7F) {
        if (is_read) {
          if (i < read.size()) in[i] = regs[addr];
        } else {
          regs[addr] = out[i];
        }
      }
      if (!read.empty()) in[0] = 0;
      return pw::OkStatus();
    }
  };
  struct Selector : pw::spi::ChipSelector {
    pw::Status SetActive(bool) override { return pw::OkStatus(); }
  };

  Initiator initiator_;
  pw::sync::VirtualMutex mutex_;
  pw::sync::Borrowable<pw::spi::Initiator> borrowable_;
  Selector selector_;
  pw::spi::Device device_;
};

// The bus managers with the board binding over the fakes, on top of the
// sample road's fixture (server manager, transports, the AP transport).
class BusFixture : public SensorFixture {
 protected:
  static constexpr uint8_t kSensorBus = 12;
  static constexpr uint8_t kPmicBus = 2;
  static constexpr uint8_t kImuBus = 4;

  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(VudI2cMgr::Init(), kErrNone);
    ASSERT_EQ(VudSpiMgr::Init(), kErrNone);
    ASSERT_EQ(VudVekSpiControllerMgr::Init(spi_devices_), kErrNone);
    ASSERT_EQ(VudVekI2cControllerMgr::Init(i2c_initiators_), kErrNone);
  }
  void TearDown() override {
    VudVekI2cControllerMgr::Deinit();
    VudVekSpiControllerMgr::Deinit();
    VudSpiMgr::Deinit();
    VudI2cMgr::Deinit();
    SensorFixture::TearDown();
  }

  FakeI2cInitiator sensor_i2c_;
  FakeI2cInitiator pmic_i2c_;
  FakeSpiRegisterDevice imu_spi_;
  std::array<VudVekI2cInitiatorEntry, 2> i2c_initiators_{
      {{kPmicBus, &pmic_i2c_}, {kSensorBus, &sensor_i2c_}}};
  std::array<VudVekSpiDeviceEntry, 1> spi_devices_{{{kImuBus, imu_spi_.device()}}};
};

}  // namespace vud::testing
