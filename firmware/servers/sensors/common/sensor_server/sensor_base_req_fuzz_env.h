/*
 * Feeds requests to a sensor the way a peer's would arrive, through the fixture's transport. The
 * constructor brings up the fixture and the registry, then gives the sensor its register access
 * and worker before Init. What a request changes, the enabled flag and the register page, carries
 * over from one Deliver to the next until Reset puts it back.
 */
#pragma once

// A hardware sensor behind the sensor-base request fuzz target and its seed
// program: registered on "/dev/fuzz_hw" with paged registers (pages 0-3,
// address 0x33 refuses writes) and two dumpable ranges. Made once per
// process.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vek/sensors/sensor_base.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"

namespace vek::sensors::testing {

// What a record's selector sends (modulo the count).
inline constexpr int32_t kSensorBaseFuzzReqTypes[] = {
    vud::kVudReqRegisterDump, vud::kVudReqPingHwSensor, vud::kVudReqRegisterWrite,
    vud::kVudReqSensorMode};
inline constexpr uint16_t kFuzzRefusedAddress = 0x33;

// Keeps no register contents: a write is accepted or refused by address alone, and a read is
// computed from the address, so 2 bytes at 0x40 give 0x40 and 0x41. The refusals let inputs reach
// the error paths for writes and page changes.
class FuzzIo : public IoBase {
 public:
  vud::VudErr ReadReg(uint16_t address, uint8_t* data, uint32_t length) override {
    for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<uint8_t>(address + i);
    return vud::kErrNone;
  }
  vud::VudErr WriteReg(uint16_t address, const uint8_t*, uint32_t) override {
    return address == kFuzzRefusedAddress ? vud::kErrTimeout : vud::kErrNone;
  }
  uint8_t GetRegisterSize() override { return 2; }
  vud::VudErr ChangeRegisterPage(uint8_t page) override {
    return page > 3 ? vud::kErrInvalidArg : vud::kErrNone;
  }
  vud::VudErr Init(vud::VudRegistryNode*) override { return vud::kErrNone; }
  vud::VudErr Deinit() override { return vud::kErrNone; }
};

class FuzzHwSensor : public HwSensorBase {
 public:
  FuzzHwSensor() : HwSensorBase("fuzz_hw", "Norvale", 1, 1.0f, false, 2, false) {}
  uint32_t GetDataVectorSize() override { return 3; }
  vud::VudErr StartSampling() override { return vud::kErrNone; }
  vud::VudErr StopSampling() override { return vud::kErrNone; }
  bool IsAvailable() const override { return true; }
  pw::span<const RegisterRange> GetDumpableRegisters() const override { return kRanges; }
  using HwSensorBase::set_register_access;

 private:
  // 8 registers on page 0 and 100 on page 2, from 0x40 to 0xA3, so a dump has 108 entries and has
  // to change pages.
  static constexpr RegisterRange kRanges[] = {{0, 0x00, 8}, {2, 0x40, 100}};
};

class SensorBaseFuzzEnv : public vud::testing::SensorFixture {
 public:
  SensorBaseFuzzEnv() {
    SetUp();
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    if (vud::VudRegistryMgr::Init() != vud::kErrNone ||
        vud::VudRegistryMgr::AddNodeWithPath("/dev/fuzz_hw", &node) != vud::kErrNone) {
      // Aborts on a failed setup, since inputs run against a half-built sensor would show nothing.
      std::abort();
    }
    sensor.set_register_access(&io);
    sensor.set_worker(sensor_worker_);
    if (sensor.Init(node.get()) != vud::kErrNone) std::abort();
  }
  // googletest declares this pure virtual; defining it lets the fixture be created as a plain
  // object outside a test.
  void TestBody() override {}
  using SensorFixture::Settle;

  void Deliver(int32_t type, int32_t req_id, const uint8_t* payload, size_t size) {
    // The request is processed to the end before the next one is sent, and its answers are dropped
    // so they don't pile up over a long run.
    ap_->Deliver(type, sensor.handle(), req_id, payload, size);
    Settle();
    (void)ap_->TakeResponses();
  }
  // Back to the state every input starts from.
  void Reset() {
    (void)sensor.SetEnabled(true);
    (void)io.SetRegisterPage(0);
  }

  // Declared before the sensor and therefore destroyed after it, because the sensor holds a
  // pointer to it.
  FuzzIo io;
  FuzzHwSensor sensor;
};

}  // namespace vek::sensors::testing
