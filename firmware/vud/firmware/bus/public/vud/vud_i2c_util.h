#pragma once

// Register-level access to one I2C or I3C device configured from its
// registry node. The handle opens one client on its bus at the first Open
// (after I3C dynamic address assignment for an I3C device) and counts later
// Opens; the client is released only when I3C set-up fails and when the
// handle goes. Every operation holds the handle's mutex.
//
// Registry properties of the device node:
// | key                            | use                                   |
// |--------------------------------|---------------------------------------|
// | "bus_name"                     | bus to open (required)                |
// | "bus_addr"                     | 7-bit static address (required)       |
// | "bus_freq_hz"                  | I2C rate, at most 400000 (required)   |
// | "i3c_addr"                     | dynamic address, below 127: I3C device|
// | "i3c_freq_hz"                  | push-pull rate (default: bus_freq_hz) |
// | "i3c_push_pull_duty_cycle_pct" | 1-100 (default 50)                    |
// | "i3c_mrl"                      | maximum read length, at least 8 (64)  |

#include <cstdint>

#include "vud/vud_bus.h"
#include "vud/vud_err.h"
#include "vud/vud_mutex.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"

namespace vud {

// MIPI I3C common command codes the handle sends.
enum VudI3cCcc : uint8_t {
  kVudI3cCccDisec = 0x81,
  kVudI3cCccSetdasa = 0x87,
  kVudI3cCccSetmrl = 0x8A,
  kVudI3cCccGetmrl = 0x8C,
  kVudI3cCccGetstatus = 0x90,
};
// DISEC's argument: target interrupts, controller-role requests, hot-join.
inline constexpr uint8_t kVudI3cDisecAll = 0x0B;
inline constexpr uint64_t kVudI2cUtilTimeoutNs = 10000000;  // 10 ms per access
inline constexpr uint32_t kVudI2cMaxFreqHz = 400000;
inline constexpr uint16_t kVudI3cMinMrl = 8;
inline constexpr uint16_t kVudI3cDefaultMrl = 64;
inline constexpr uint32_t kVudI3cDefaultDutyCyclePct = 50;

class VudI2cUtilHandle : public VudRefCounted {
 public:
  VudI2cUtilHandle() = default;
  ~VudI2cUtilHandle() override;

  // Reads the device's configuration. Errors come back as they came;
  // nothing is undone.
  VudErr Init(VudRegistryNode* node);
  VudErr Open();
  // kErrInvalidState when the open count is already 0.
  VudErr Close();
  // kErrPermission while no client is open.
  VudErr Read(uint8_t reg, uint8_t* buffer, uint32_t length);
  VudErr Write(uint8_t reg, const uint8_t* data, uint32_t length);

  uint32_t open_count() const { return open_count_; }
  bool is_i3c() const { return i3c_config_ != nullptr; }
  bool i3c_addr_assigned() const { return i3c_addr_assigned_ != 0; }
  uint32_t i3c_max_read_length() const { return i3c_mrl_; }
  const VudI2cConfig& i2c_config() const { return config_; }
  // Null for a plain I2C device.
  const VudI2cConfig* i3c_config() const { return i3c_config_; }

 private:
  VudErr OpenLocked(const VudI2cConfig& config);
  VudErr TransferLocked(const uint8_t* tx, uint32_t tx_len, uint8_t* rx, uint32_t rx_len);
  VudErr SetI3cAddrLocked();
  VudErr SetI3cMaxReadLengthLocked();
  void ClearBus();
  const char* Kind() const { return is_i3c() ? "I3C" : "I2C"; }
  const char* BusName() const { return bus_name_.Get() != nullptr ? bus_name_.Get() : ""; }

  VudRegistryPropValue bus_name_;
  VudI2cClient* client_ = nullptr;
  uint32_t open_count_ = 0;
  VudI2cConfig config_{};  // bus_freq_hz and bus_addr only
  VudI2cConfig* i3c_config_ = nullptr;
  uint8_t i3c_addr_assigned_ = 0;
  VudMutex mutex_;
  uint32_t i3c_mrl_ = kVudI3cMinMrl;
};

// Keeps a handle open for as long as it lives.
class VudI2cUtilConnection : public VudBase {
 public:
  explicit VudI2cUtilConnection(VudI2cUtilHandle* handle);
  ~VudI2cUtilConnection();
  VudI2cUtilConnection(const VudI2cUtilConnection&) = delete;
  VudI2cUtilConnection& operator=(const VudI2cUtilConnection&) = delete;

  bool opened() const { return opened_ != 0; }
  VudI2cUtilHandle* handle() const { return handle_.get(); }

 private:
  refcount::reffed_ptr<VudI2cUtilHandle> handle_;
  uint8_t opened_ = 0;
};

}  // namespace vud
