/*
 * Opens and talks to one device on an I2C or I3C bus through a handle that several users can
 * share. Init turns registry properties into a plain I2C configuration and, if an I3C address is
 * present, a second one for I3C. Open goes either to OpenLocked, which shares one client and
 * counts its users, or to SetI3cAddrLocked, which first gives the device its dynamic address. Read
 * and Write reach that client through TransferLocked, so an Open must have succeeded before them.
 * Methods ending in Locked expect the caller to hold mutex_.
 */
#include "vud/vud_i2c_util.h"

#include <cstring>

#define PW_LOG_MODULE_NAME "VUD"
#include "pw_log/log.h"
#include "vud/vud_thread.h"

namespace vud {
namespace {

constexpr uint64_t kSetdasaSettleNs = 100000;  // 100 us before the new address is used
// Exclusive bound: Init accepts 126 and refuses 127. Shifted left by one for SETDASA, 126 becomes
// 252, which still fits in a byte.
constexpr uint32_t kI3cMaxAddress = 127;

}  // namespace

VudI2cUtilHandle::~VudI2cUtilHandle() {
  ClearBus();
  if (i3c_config_ != nullptr) {
    // The object was built with placement new in VudAlloc memory, so its destructor is run by hand
    // and the memory goes back through VudFree, not delete.
    i3c_config_->~VudI2cConfig();
    VudFree(i3c_config_);
    i3c_config_ = nullptr;
  }
}

VudErr VudI2cUtilHandle::Init(VudRegistryNode* node) {
  mutex_.Init();
  VudErr err = node->GetPropValue("bus_name", &bus_name_);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get I2C bus name. (%d)", static_cast<int>(err));
    return err;
  }
  unsigned int addr = 0;
  err = node->GetPropValue("bus_addr", &addr);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get I2C bus address. (%d)", static_cast<int>(err));
    return err;
  }
  config_.bus_addr = addr;
  unsigned int freq = 0;
  err = node->GetPropValue("bus_freq_hz", &freq);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get bus frequency. (%d)", static_cast<int>(err));
    return err;
  }
  config_.bus_freq_hz = freq < kVudI2cMaxFreqHz ? freq : kVudI2cMaxFreqHz;

  unsigned int i3c_addr = 0;
  err = node->GetPropValue("i3c_addr", &i3c_addr);
  if (err == kErrNotFound) return kErrNone;  // a plain I2C device
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get I3C address. (%d)", static_cast<int>(err));
    return err;
  }
  if (i3c_addr >= kI3cMaxAddress) {
    PW_LOG_ERROR("Invalid I3C address: %d.", static_cast<int>(i3c_addr));
    return kErrInvalidArg;
  }
  void* memory = VudAlloc(kVudHeapLowPower, sizeof(VudI2cConfig));
  if (memory == nullptr) {
    PW_LOG_ERROR("Failed to allocate I3C bus configuration.");
    return kErrNoMem;
  }
  VudI2cConfig* i3c = new (memory) VudI2cConfig();
  if (i3c_config_ != nullptr) VudFree(i3c_config_);
  i3c_config_ = i3c;
  i3c->bus_freq_hz = freq;
  i3c->bus_addr = i3c_addr;

  unsigned int i3c_freq = freq;
  err = node->GetPropValue("i3c_freq_hz", &i3c_freq);
  // Without its own property the I3C clock takes the bus frequency; any other failure ends Init.
  if (err == kErrNotFound) {
    i3c_freq = freq;
  } else if (err != kErrNone) {
    PW_LOG_ERROR("Failed to get I3C frequency. (%d)", static_cast<int>(err));
    return err;
  }
  i3c->i3c_freq_hz = i3c_freq;

  unsigned int duty = kVudI3cDefaultDutyCyclePct;
  if (node->GetPropValue("i3c_push_pull_duty_cycle_pct", &duty) != kErrNone) {
    duty = kVudI3cDefaultDutyCyclePct;
  }
  // Clamped to 1..100 percent: 0 becomes 1 and 150 becomes 100.
  i3c->i3c_push_pull_duty_cycle_pct = duty < 1 ? 1 : (duty > 100 ? 100 : duty);

  uint16_t mrl = kVudI3cDefaultMrl;
  if (node->GetPropValue("i3c_mrl", &mrl) != kErrNone) mrl = kVudI3cDefaultMrl;
  i3c->i3c_mrl = mrl <= kVudI3cMinMrl ? kVudI3cMinMrl : mrl;
  return kErrNone;
}

VudErr VudI2cUtilHandle::Open() {
  VudLockGuard lock(mutex_);
  const VudI2cConfig& used = i3c_config_ != nullptr ? *i3c_config_ : config_;
  VudErr err;
  // Address assignment is needed only for an I3C device with no client and no address assigned so
  // far. In the other cases a plain counted open is enough.
  if (client_ != nullptr || i3c_config_ == nullptr || i3c_addr_assigned_ != 0) {
    err = OpenLocked(used);
  } else {
    err = SetI3cAddrLocked();
  }
  if (err != kErrNone) {
    PW_LOG_ERROR("Err %d opening %s bus, addr %d freq %d.", static_cast<int>(err), Kind(),
                 static_cast<int>(used.bus_addr), static_cast<int>(used.bus_freq_hz));
  }
  return err;
}

VudErr VudI2cUtilHandle::OpenLocked(const VudI2cConfig& config) {
  // The configuration matters only while there is no client; later calls reuse the existing one.
  // The count rises only on success, so a failed open needs no matching Close.
  if (client_ == nullptr) {
    const VudErr err = VudI2cMgr::OpenBus(BusName(), config, &client_);
    if (err != kErrNone) return err;
  }
  ++open_count_;
  return kErrNone;
}

VudErr VudI2cUtilHandle::Close() {
  VudLockGuard lock(mutex_);
  if (open_count_ > 0) {
    // Only the count drops. The client stays open even at zero, so the next Open reuses it without
    // another trip to the bus manager; ClearBus is what lets it go.
    --open_count_;
    return kErrNone;
  }
  PW_LOG_ERROR("Err %d closing %s bus.", static_cast<int>(kErrInvalidState), Kind());
  return kErrInvalidState;
}

VudErr VudI2cUtilHandle::TransferLocked(const uint8_t* tx, uint32_t tx_len, uint8_t* rx,
                                        uint32_t rx_len) {
  if (client_ == nullptr) return kErrPermission;
  return client_->Transfer(tx, tx_len, rx, rx_len, kVudI2cUtilTimeoutNs);
}

VudErr VudI2cUtilHandle::Read(uint8_t reg, uint8_t* buffer, uint32_t length) {
  VudLockGuard lock(mutex_);
  // The register number goes out and the answer comes in within a single Transfer call.
  const VudErr err = TransferLocked(&reg, 1, buffer, length);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to read from %s device %#04x at %#04x. (%d)", Kind(),
                 static_cast<unsigned>(config_.bus_addr), static_cast<unsigned>(reg),
                 static_cast<int>(err));
  }
  return err;
}

VudErr VudI2cUtilHandle::Write(uint8_t reg, const uint8_t* data, uint32_t length) {
  auto* buffer = static_cast<uint8_t*>(VudAlloc(kVudHeapLowPower, length + 1));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate write buffer.");
    return kErrNoMem;
  }
  // Register and data must leave as one message: register 0x10 with data AA BB is sent as the
  // three bytes 10 AA BB.
  buffer[0] = reg;
  // A register-only write may pass null data, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (length != 0) std::memcpy(buffer + 1, data, length);
  VudErr err;
  {
    VudLockGuard lock(mutex_);
    err = TransferLocked(buffer, length + 1, nullptr, 0);
  }
  VudFree(buffer);
  if (err != kErrNone) {
    PW_LOG_ERROR("Failed to write %zu byte%s to %s device %#04x at %#04x. (%d)",
                 static_cast<size_t>(length), length == 1 ? "" : "s", Kind(),
                 static_cast<unsigned>(config_.bus_addr), static_cast<unsigned>(reg),
                 static_cast<int>(err));
  }
  return err;
}

VudErr VudI2cUtilHandle::SetI3cAddrLocked() {
  if (i3c_config_ == nullptr) return kErrNotSupported;
  VudErr assigned;
  {
    // The device still answers at its static address.
    VudI2cClient* opened = nullptr;
    // This client is kept in a local pointer, not in client_, so the open count is untouched and
    // the pointer's scope ends before the device is opened at its dynamic address.
    VudErr err = VudI2cMgr::OpenBus(BusName(), config_, &opened);
    if (err != kErrNone) return err;
    VudI2cClientPtr temporary(opened);
    // SETDASA carries the 7-bit address in the upper bits of the byte: 0x0A is sent as 0x14.
    uint8_t dynamic_addr = static_cast<uint8_t>(i3c_config_->bus_addr << 1);
    assigned = temporary->TransferCcc(kVudI3cCccSetdasa, /*is_write=*/true, &dynamic_addr, 1,
                                      kVudI2cUtilTimeoutNs);
    if (assigned != kErrNone) PW_LOG_WARN("Failed to set i3c addr: %d", static_cast<int>(assigned));
  }
  VudSleepNs(kSetdasaSettleNs);

  VudErr err = OpenLocked(*i3c_config_);
  if (err != kErrNone) return err;
  // A refused assignment is not final. If the device answers GETSTATUS at the dynamic address, it
  // already has it and setup goes on; if not, that error ends the open.
  if (assigned != kErrNone) {
    // The device may already have had its dynamic address.
    uint8_t status[2] = {};
    err = client_->TransferCcc(kVudI3cCccGetstatus, /*is_write=*/false, status, sizeof(status),
                               kVudI2cUtilTimeoutNs);
  }
  if (err == kErrNone) {
    uint8_t disable = kVudI3cDisecAll;
    err =
        client_->TransferCcc(kVudI3cCccDisec, /*is_write=*/true, &disable, 1, kVudI2cUtilTimeoutNs);
  }
  if (err == kErrNone) {
    // Set only once the device has accepted a command at its dynamic address. From then on Open
    // skips the assignment, even if the client has been released.
    i3c_addr_assigned_ = 1;
    // The device is open at its dynamic address; a refused read length
    // leaves the smallest one in effect.
    (void)SetI3cMaxReadLengthLocked();
    return kErrNone;
  }
  // Undoes the OpenLocked above. With no client and no assigned address, the next Open runs the
  // whole sequence again.
  if (open_count_ > 0) --open_count_;
  ClearBus();
  return err;
}

VudErr VudI2cUtilHandle::SetI3cMaxReadLengthLocked() {
  if (i3c_config_ == nullptr) return kErrNotSupported;
  // Takes a count for the length of this call and gives it back at the end, so the caller's own
  // count is unchanged.
  VudErr err = OpenLocked(*i3c_config_);
  if (err != kErrNone) return err;
  const uint16_t wanted = i3c_config_->i3c_mrl;
  // High byte first: a length of 272 (0x0110) is sent as 01 10.
  uint8_t bytes[2] = {static_cast<uint8_t>(wanted >> 8), static_cast<uint8_t>(wanted)};
  err = client_->TransferCcc(kVudI3cCccSetmrl, /*is_write=*/true, bytes, sizeof(bytes),
                             kVudI2cUtilTimeoutNs);
  if (err == kErrNone) {
    i3c_mrl_ = wanted;
  } else {
    uint8_t read[2] = {};
    // After a refusal the device is asked which length it uses, so i3c_mrl_ holds its real value:
    // 01 00 reads as 256. If that fails too, the minimum is assumed.
    err = client_->TransferCcc(kVudI3cCccGetmrl, /*is_write=*/false, read, sizeof(read),
                               kVudI2cUtilTimeoutNs);
    i3c_mrl_ = err == kErrNone ? (uint32_t{read[0]} << 8 | read[1]) : kVudI3cMinMrl;
  }
  if (open_count_ > 0) --open_count_;
  return err;
}

void VudI2cUtilHandle::ClearBus() {
  VudBusClientRelease()(client_);
  // Cleared so that the next OpenLocked opens a new client and does not use the released one.
  client_ = nullptr;
}

VudI2cUtilConnection::VudI2cUtilConnection(VudI2cUtilHandle* handle)
    : handle_(handle, refcount::kAddRef) {
  // The result is kept because a constructor cannot return it; the destructor then closes only
  // what was really opened, which keeps the handle's count balanced.
  opened_ = handle_->Open() == kErrNone ? 1 : 0;
}

VudI2cUtilConnection::~VudI2cUtilConnection() {
  if (opened_ != 0) (void)handle_->Close();
}

}  // namespace vud
