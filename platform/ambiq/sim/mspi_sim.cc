// MSPI controller 0 and the W956D PSRAM on it.

#include <cstring>
#include <map>
#include <string>

#include "am_sim/mspi.h"
#include "am_sim/sim.h"
#include "sim_internal.h"

namespace am_sim {
namespace {

// One handle per module; only module 0 (the PSRAM) is modelled.
int g_mspi0_handle;

// Guarded by StateMutex.
PsramState g_psram;
// Holds the accepted configuration and the counters. The initialised, powered, enabled and XIP
// flags live in MutableState() instead, so a state change often has to update both.
MspiState g_mspi;
// Keyed by HAL function name, except that am_hal_mspi_control looks up the request's name.
std::map<std::string, uint32_t> g_fail_next;

// Restores the two configuration registers only; the IDs, variant, counters and write history
// stay. The caller holds StateMutex.
void ResetPsramRegisters() {
  g_psram.cfg0 = kPsramCfg0;
  g_psram.cfg1 = kPsramCfg1;
}

// A failure injected for `function`, consumed.
bool Injected(const char* function, uint32_t& status) {
  std::lock_guard lock(internal::StateMutex());
  auto it = g_fail_next.find(function);
  if (it == g_fail_next.end()) return false;
  status = it->second;
  g_fail_next.erase(it);
  return true;
}

// Null for anything but the two configuration registers, so the ID registers cannot be changed
// over the bus. The pointer refers to guarded state and is valid to use only under StateMutex.
uint16_t* WritableRegister(uint32_t address) {
  switch (address) {
    case kPsramRegCfg0:
      return &g_psram.cfg0;
    case kPsramRegCfg1:
      return &g_psram.cfg1;
    default:
      return nullptr;
  }
}

// An empty result means no register is modelled at that address; the transfer code chooses what
// the bus then returns.
std::optional<uint16_t> ReadRegister(uint32_t address) {
  switch (address) {
    case kPsramRegId0:
      return g_psram.id0;
    case kPsramRegId1:
      return g_psram.id1;
    case kPsramRegCfg0:
      return g_psram.cfg0;
    case kPsramRegCfg1:
      return g_psram.cfg1;
    default:
      return std::nullopt;
  }
}

// Wire bytes <-> the transfer buffer, per the controller's byte order.
void StoreWireBytes(const uint8_t* wire, uint32_t count, uint32_t* buffer, bool big_endian) {
  // Wire bytes 12 34 become the word 0x00001234 in big-endian mode. In the other mode they are
  // copied in place, which a little-endian host reads as 0x3412 in the low half, with the upper
  // two bytes of the word left as they were.
  for (uint32_t word = 0; word * 4 < count; ++word) {
    // The last word may be partial: a count of 6 gives 4 bytes, then 2.
    const uint32_t n = std::min<uint32_t>(4, count - word * 4);
    if (big_endian) {
      uint32_t value = 0;
      for (uint32_t i = 0; i < n; ++i) value = (value << 8) | wire[word * 4 + i];
      buffer[word] = value;
    } else {
      std::memcpy(reinterpret_cast<uint8_t*>(buffer) + word * 4, wire + word * 4, n);
    }
  }
}

// The inverse of StoreWireBytes, so a value stored and loaded in the same mode gives the same wire
// bytes.
void LoadWireBytes(const uint32_t* buffer, uint32_t count, uint8_t* wire, bool big_endian) {
  for (uint32_t word = 0; word * 4 < count; ++word) {
    const uint32_t n = std::min<uint32_t>(4, count - word * 4);
    if (big_endian) {
      for (uint32_t i = 0; i < n; ++i) {
        // A short word is taken from its low end, highest byte first: with two bytes, 0x1234 is
        // shifted by 8 for 0x12, then by 0 for 0x34.
        wire[word * 4 + i] = static_cast<uint8_t>(buffer[word] >> (8 * (n - 1 - i)));
      }
    } else {
      std::memcpy(wire + word * 4, reinterpret_cast<const uint8_t*>(buffer) + word * 4, n);
    }
  }
}

}  // namespace

namespace internal {
// Returns the chip model to its defaults too, so a variant or IDs chosen earlier, and failures
// still pending, must be set again after a reset.
void ResetMspi() {
  std::lock_guard lock(StateMutex());
  g_psram = PsramState{};
  g_mspi = MspiState{};
  g_fail_next.clear();
}
}  // namespace internal

void SetPsramVariant(PsramVariant variant) {
  std::lock_guard lock(internal::StateMutex());
  g_psram.variant = variant;
  // Overwrites id1 but not id0, so custom IDs have to be set after the variant, not before it.
  g_psram.id1 = variant == PsramVariant::kHex ? kPsramId1Hex : kPsramId1Octal;
  ResetPsramRegisters();
}

void SetPsramIds(uint16_t id0, uint16_t id1) {
  std::lock_guard lock(internal::StateMutex());
  g_psram.id0 = id0;
  g_psram.id1 = id1;
}

// Returns a copy made under the lock; later bus traffic does not show in it.
PsramState GetPsram() {
  std::lock_guard lock(internal::StateMutex());
  return g_psram;
}

MspiState GetMspi() {
  std::lock_guard lock(internal::StateMutex());
  return g_mspi;
}

// For a control request pass its short name, such as "DQS" or "XIP_EN", rather than the function's
// name. am_hal_mspi_deinitialize consumes no failures.
void MspiFailNext(const char* function, uint32_t status) {
  std::lock_guard lock(internal::StateMutex());
  g_fail_next[function] = status;
}

}  // namespace am_sim

using am_sim::g_mspi;
using am_sim::g_mspi0_handle;
using am_sim::g_psram;
using am_sim::Injected;
using am_sim::internal::LogCall;
using am_sim::internal::MutableState;
using am_sim::internal::StateMutex;

extern "C" {

uint32_t am_hal_mspi_initialize(uint32_t ui32Module, void** ppHandle) {
  if (ppHandle == nullptr || ui32Module >= AM_HAL_MSPI_MAX_MODULES) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  if (ui32Module != 0) return AM_HAL_STATUS_INVALID_OPERATION;  // not on this board
  LogCall("am_hal_mspi_initialize(%u)", ui32Module);
  uint32_t injected;
  // Taken before the in-use check, so the injected status wins even when the module is already
  // initialised. `*ppHandle` is written on success only.
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  if (MutableState().mspi0_initialised) return AM_HAL_STATUS_IN_USE;
  MutableState().mspi0_initialised = true;
  *ppHandle = &g_mspi0_handle;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_deinitialize(void* pHandle) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_mspi_deinitialize(0)");
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  // Succeeds in any state, without a prior disable or power-down. The next user must initialise,
  // power up, configure and enable again.
  s.mspi0_initialised = s.mspi0_powered = s.mspi0_enabled = s.mspi0_xip = false;
  g_mspi = am_sim::MspiState{};
  return AM_HAL_STATUS_SUCCESS;
}

// Any state other than wake counts as power-down. What survives depends on bRetainState: with it
// the configuration stays for a later wake, without it the whole MspiState is dropped.
uint32_t am_hal_mspi_power_control(void* pHandle, am_hal_sysctrl_power_state_e ePowerState,
                                   bool bRetainState) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_mspi_power_control(0, %d, %s)", static_cast<int>(ePowerState),
          bRetainState ? "true" : "false");
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  if (!s.mspi0_initialised) return AM_HAL_STATUS_INVALID_OPERATION;
  const bool wake = ePowerState == AM_HAL_SYSCTRL_WAKE;
  if (!wake) {
    // Even a retained sleep clears the enable, so the controller must be enabled again after
    // waking before it can transfer. The XIP flag survives a retained sleep.
    s.mspi0_enabled = false;
    g_mspi.retained = bRetainState;
    if (!bRetainState) {
      // Configuration lost with the power.
      const am_sim::MspiState cleared{};
      // Also zeroes the transfer count, the interrupt masks and the retained flag, so a later wake
      // that asks for retained state is refused.
      g_mspi = cleared;
      s.mspi0_xip = false;
    }
  } else if (!s.mspi0_powered && bRetainState && !g_mspi.retained) {
    return AM_HAL_STATUS_INVALID_OPERATION;  // nothing was retained
  }
  // Waking uses up the retained state; the next restore needs another retained power-down.
  // Repeating the wake while powered still succeeds, because the check above applies only from the
  // unpowered state.
  if (wake) g_mspi.retained = false;
  s.mspi0_powered = wake;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_configure(void* pHandle, const am_hal_mspi_config_t* psConfig) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  LogCall("am_hal_mspi_configure(0, tcb=%u)", psConfig->ui32TCBSize);
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  // Power is required, but unlike the device configuration this one is accepted while the
  // controller is enabled.
  if (!MutableState().mspi0_powered) return AM_HAL_STATUS_INVALID_OPERATION;
  g_mspi.config = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_device_configure(void* pHandle, const am_hal_mspi_dev_config_t* psConfig) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psConfig == nullptr || psConfig->eDeviceConfig >= AM_HAL_MSPI_FLASH_MAX) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  LogCall("am_hal_mspi_device_configure(0, mode=%u, timing=0x%02x, ddr=%u)",
          psConfig->eDeviceConfig, psConfig->ui8DeviceTiming, psConfig->bDDR);
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  const auto& s = MutableState();
  // The controller takes a device configuration only while disabled.
  if (!s.mspi0_powered || s.mspi0_enabled) return AM_HAL_STATUS_INVALID_OPERATION;
  // Gives the optional a value, without which am_hal_mspi_blocking_transfer refuses to run.
  g_mspi.device = *psConfig;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_enable(void* pHandle) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_mspi_enable(0)");
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  // Needs power but no device configuration; a missing one shows up at the first transfer.
  if (!s.mspi0_powered) return AM_HAL_STATUS_INVALID_OPERATION;
  s.mspi0_enabled = true;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_disable(void* pHandle) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_mspi_disable(0)");
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  // Leaves power, configuration and the XIP flag alone, and succeeds even if the controller was
  // not enabled.
  MutableState().mspi0_enabled = false;
  return AM_HAL_STATUS_SUCCESS;
}

namespace {
// Serves as the validity check as well: a value outside the listed requests falls out of the
// switch and yields null. The names are also the keys for injected failures, so renaming one
// changes what MspiFailNext must be given.
const char* RequestName(am_hal_mspi_request_e request) {
  switch (request) {
    case AM_HAL_MSPI_REQ_XIP_EN:
      return "XIP_EN";
    case AM_HAL_MSPI_REQ_XIP_DIS:
      return "XIP_DIS";
    case AM_HAL_MSPI_REQ_XIP_CONFIG:
      return "XIP_CONFIG";
    case AM_HAL_MSPI_REQ_XIP_MISC_CONFIG:
      return "XIP_MISC_CONFIG";
    case AM_HAL_MSPI_REQ_DQS:
      return "DQS";
    case AM_HAL_MSPI_REQ_RXCFG:
      return "RXCFG";
    case AM_HAL_MSPI_REQ_DDR_EN:
      return "DDR_EN";
    case AM_HAL_MSPI_REQ_DDR_DIS:
      return "DDR_DIS";
    case AM_HAL_MSPI_REQ_BIG_ENDIAN:
      return "BIG_ENDIAN";
    case AM_HAL_MSPI_REQ_LITTLE_ENDIAN:
      return "LITTLE_ENDIAN";
  }
  return nullptr;
}
}  // namespace

uint32_t am_hal_mspi_control(void* pHandle, am_hal_mspi_request_e eRequest, void* pConfig) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  const char* name = RequestName(eRequest);
  if (name == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  // These four requests read a structure through pConfig; the others ignore it, so null is fine
  // for them. The check has to precede the logging below, which already reads the structure.
  const bool needs_config = eRequest == AM_HAL_MSPI_REQ_XIP_CONFIG ||
                            eRequest == AM_HAL_MSPI_REQ_XIP_MISC_CONFIG ||
                            eRequest == AM_HAL_MSPI_REQ_DQS || eRequest == AM_HAL_MSPI_REQ_RXCFG;
  if (needs_config && pConfig == nullptr) return AM_HAL_STATUS_INVALID_ARG;
  if (eRequest == AM_HAL_MSPI_REQ_DQS) {
    const auto* dqs = static_cast<const am_hal_mspi_dqs_t*>(pConfig);
    LogCall("am_hal_mspi_control(0, DQS, tx=%u, rx=%u)", dqs->ui8TxDQSDelay, dqs->ui8RxDQSDelay);
  } else if (eRequest == AM_HAL_MSPI_REQ_XIP_CONFIG) {
    LogCall("am_hal_mspi_control(0, XIP_CONFIG, 0x%08x)",
            static_cast<const am_hal_mspi_xip_config_t*>(pConfig)->ui32APBaseAddr);
  } else {
    LogCall("am_hal_mspi_control(0, %s)", name);
  }
  uint32_t injected;
  // Looked up by request name, so a failure can be aimed at one step of a bring-up sequence while
  // other control requests go through.
  if (Injected(name, injected)) return injected;
  std::lock_guard lock(StateMutex());
  auto& s = MutableState();
  switch (eRequest) {
    case AM_HAL_MSPI_REQ_XIP_EN:
      // Of the requests here, only this one depends on the controller's state; the others are
      // accepted even while it is disabled or unpowered.
      if (!s.mspi0_enabled) return AM_HAL_STATUS_INVALID_OPERATION;
      s.mspi0_xip = true;
      break;
    case AM_HAL_MSPI_REQ_XIP_DIS:
      s.mspi0_xip = false;
      break;
    case AM_HAL_MSPI_REQ_XIP_CONFIG: {
      const auto* xip = static_cast<const am_hal_mspi_xip_config_t*>(pConfig);
      // A refused address leaves the previously stored XIP configuration in place.
      if (xip->ui32APBaseAddr != AM_HAL_MSPI0_XIP_BASE) return AM_HAL_STATUS_INVALID_ARG;
      g_mspi.xip = *xip;
      break;
    }
    case AM_HAL_MSPI_REQ_XIP_MISC_CONFIG:
      g_mspi.xip_misc = *static_cast<const am_hal_mspi_xip_misc_t*>(pConfig);
      break;
    case AM_HAL_MSPI_REQ_DQS:
      g_mspi.dqs = *static_cast<const am_hal_mspi_dqs_t*>(pConfig);
      break;
    case AM_HAL_MSPI_REQ_RXCFG:
      g_mspi.rxcfg = *static_cast<const am_hal_mspi_rxcfg_t*>(pConfig);
      break;
    case AM_HAL_MSPI_REQ_DDR_EN:
    case AM_HAL_MSPI_REQ_DDR_DIS:
      g_mspi.ddr = eRequest == AM_HAL_MSPI_REQ_DDR_EN;
      break;
    case AM_HAL_MSPI_REQ_BIG_ENDIAN:
    case AM_HAL_MSPI_REQ_LITTLE_ENDIAN:
      // Takes effect from the next transfer, changing how its bytes are arranged in the caller's
      // buffer.
      g_mspi.big_endian = eRequest == AM_HAL_MSPI_REQ_BIG_ENDIAN;
      break;
  }
  return AM_HAL_STATUS_SUCCESS;
}

// Models register access only: checks the handle, buffer and controller state, then performs one
// 16-bit register read or write through the wire-byte helpers. The timeout is recorded and no
// waiting takes place.
uint32_t am_hal_mspi_blocking_transfer(void* pHandle, am_hal_mspi_pio_transfer_t* psTransaction,
                                       uint32_t ui32Timeout) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  if (psTransaction == nullptr || psTransaction->pui32Buffer == nullptr ||
      reinterpret_cast<uintptr_t>(psTransaction->pui32Buffer) % 4 != 0) {
    return AM_HAL_STATUS_INVALID_ARG;
  }
  const am_hal_mspi_pio_transfer_t& t = *psTransaction;
  const bool read = t.eDirection == AM_HAL_MSPI_RX;
  LogCall("am_hal_mspi_blocking_transfer(0, %s, instr=0x%04x, addr=0x%03x, %u bytes)",
          read ? "rx" : "tx", t.ui16DeviceInstr, t.ui32DeviceAddr, t.ui32NumBytes);
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  if (!MutableState().mspi0_enabled || !g_mspi.device.has_value()) {
    return AM_HAL_STATUS_INVALID_OPERATION;
  }
  // Counted before the command is examined, so malformed commands are included, while injected
  // failures and calls on a disabled controller are not.
  ++g_mspi.transfers;
  g_mspi.last_timeout = ui32Timeout;
  // The chip answers its register commands only: two data bytes at a
  // register address. A read needs the latency cycles.
  if (!t.bSendInstr || !t.bSendAddr || t.ui32NumBytes != 2) return AM_HAL_STATUS_INVALID_ARG;
  uint8_t wire[2];
  if (read && t.ui16DeviceInstr == am_sim::kPsramRegisterRead) {
    if (!t.bTurnaround) return AM_HAL_STATUS_HW_ERR;  // data sampled too early
    const std::optional<uint16_t> value = am_sim::ReadRegister(t.ui32DeviceAddr);
    // An address without a register reads as all ones, and the transfer still succeeds, so the
    // status alone does not prove that a register exists.
    const uint16_t v = value.value_or(0xFFFF);
    // Registers travel high byte first: 0x1234 goes out as 12, then 34. Whether the caller sees
    // 0x1234 or swapped bytes depends on the selected byte order.
    wire[0] = static_cast<uint8_t>(v >> 8);
    wire[1] = static_cast<uint8_t>(v);
    am_sim::StoreWireBytes(wire, 2, t.pui32Buffer, g_mspi.big_endian);
    ++g_psram.register_reads;
    return AM_HAL_STATUS_SUCCESS;
  }
  if (!read && t.ui16DeviceInstr == am_sim::kPsramRegisterWrite) {
    am_sim::LoadWireBytes(t.pui32Buffer, 2, wire, g_mspi.big_endian);
    const uint16_t v = static_cast<uint16_t>(wire[0] << 8 | wire[1]);
    // Recorded before the write is interpreted, so the history also holds reset commands and
    // writes to addresses that have no writable register.
    g_psram.register_writes.emplace_back(t.ui32DeviceAddr, v);
    // A top nibble of 0xA in a CFG1 write is a software reset, not a value to store: writing
    // 0xA123 puts both configuration registers back to their defaults instead of leaving 0xA123 in
    // CFG1.
    if (t.ui32DeviceAddr == am_sim::kPsramRegCfg1 && (v >> 12) == 0xA) {
      ++g_psram.software_resets;
      am_sim::ResetPsramRegisters();
    } else if (uint16_t* reg = am_sim::WritableRegister(t.ui32DeviceAddr)) {
      *reg = v;
    }
    return AM_HAL_STATUS_SUCCESS;
  }
  // Reached when the instruction does not fit the direction, for example the register-read
  // instruction sent as a TX transfer, or is neither register command.
  return AM_HAL_STATUS_INVALID_ARG;
}

uint32_t am_hal_mspi_interrupt_clear(void* pHandle, uint32_t ui32IntMask) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_mspi_interrupt_clear(0, 0x%x)", ui32IntMask);
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  // Masks accumulate: clearing 0x1 and then 0x4 leaves 0x5. This shows which bits were ever
  // cleared since the state was last dropped, not how often or in what order.
  g_mspi.interrupts_cleared |= ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

uint32_t am_hal_mspi_interrupt_enable(void* pHandle, uint32_t ui32IntMask) {
  if (pHandle != &g_mspi0_handle) return AM_HAL_STATUS_INVALID_HANDLE;
  LogCall("am_hal_mspi_interrupt_enable(0, 0x%x)", ui32IntMask);
  uint32_t injected;
  if (Injected(__func__, injected)) return injected;
  std::lock_guard lock(StateMutex());
  // Adds to the bits already enabled. Clearing interrupts does not remove bits from this mask,
  // since the two are tracked separately.
  g_mspi.interrupts_enabled |= ui32IntMask;
  return AM_HAL_STATUS_SUCCESS;
}

}  // extern "C"
