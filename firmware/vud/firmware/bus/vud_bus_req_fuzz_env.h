#pragma once

// The bus layer behind the bus request fuzz target and its seed program:
// the managers and the board binding over the fakes, with a register-file
// device on "vek_i2c_12" at kFuzzI2cDevice and the SPI register device on
// "vek_spi_4". Made once per process.

#include <cstdint>
#include <cstdlib>

#include "vud/testing/vud_bus_test_util.h"
#include "vud/vud_bus_servers.h"

namespace vud::testing {

inline constexpr uint8_t kFuzzI2cDevice = 0x29;

// What a record's selector sends (modulo the count): a request of that
// type to the server that serves it.
inline constexpr int32_t kBusFuzzReqTypes[] = {kVudReqI2cTransfer, kVudReqSpiTransfer, kVudReqEcho};

class VudBusFuzzEnv : public BusFixture {
 public:
  VudBusFuzzEnv() {
    SetUp();
    sensor_i2c_.AddTarget(kFuzzI2cDevice);
    sensor_i2c_.SetRegisters(kFuzzI2cDevice, 0x90, {0x5A, 0x01, 0x02, 0x03});
    imu_spi_.SetRegisters(0x0F, {0x6C});
    if (VudServerMgr::FindServer(&kVudI2cServerUuid, &i2c_server) != kErrNone ||
        VudServerMgr::FindServer(&kVudSpiServerUuid, &spi_server) != kErrNone) {
      std::abort();
    }
  }
  void TestBody() override {}
  using BusFixture::Settle;

  // Hands a request with `payload` as its table to its server.
  void Deliver(int32_t type, int32_t req_id, const uint8_t* payload, size_t size) {
    VudServer* server = type == kVudReqSpiTransfer ? spi_server.get() : i2c_server.get();
    ap_->Deliver(type, server->handle(), req_id, payload, size);
    Settle();
    (void)ap_->TakeResponses();
    (void)sensor_i2c_.TakeCalls();
    (void)imu_spi_.TakeTransfers();
  }

  refcount::reffed_ptr<VudServer> i2c_server;
  refcount::reffed_ptr<VudServer> spi_server;
};

}  // namespace vud::testing
