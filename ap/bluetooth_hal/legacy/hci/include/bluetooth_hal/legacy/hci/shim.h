#pragma once

// The seam between the legacy HAL and the ways to its controller. The
// transport is chosen once per opening from
// "persist.vendor.bluetooth.uart_path_override" ("datalink"/"data_link":
// DataLink, "yre"/"vud": Vud, "apm": SerialUartPort, "default" or anything
// else: DataLink; a factory build always SerialUartPort) and forgotten by
// `Deinitialize`. The shim owns the flow control while the HAL is open and
// forwards every transport operation to the chosen back end.
//
// Sending the controller debug-info command 0xFD5B arms a 20 s watch; a HAL
// not closed by then asks the debug central for a coredump (reason 3).
//
// This build carries the MCU data-link and the direct-UART back ends (the
// latter through `BtHwControl`, `H4Protocol` and the fd watcher); the
// sensor-framework back end is not part of it, and opening it fails with an
// error line. A test installs its own back end with `SetBackendFactory`.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::hci::shim {

enum class UserialType : uint8_t { SerialUartPort = 0, Vud = 1, DataLink = 2 };

const char* DisplayName(UserialType type);

// What one transport does for the shim.
class Backend {
 public:
  virtual ~Backend() = default;
  // Powers the controller and opens the serial path.
  virtual bool InitializeController() = 0;
  virtual void DeinitializeController() = 0;
  virtual void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                                  PacketCallback iso) = 0;
  virtual void DeinitializeCallback() = 0;
  // Bytes written, 0 on failure.
  virtual uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool is_command) = 0;
  virtual bool IsUserialReady() = 0;
  virtual bool BaudrateChange(int rate) = 0;
  virtual bool LpmEnable(bool enable) = 0;
  virtual bool SniffOffloadEnable(bool enable) = 0;
  virtual bool GetTransportLayerDebugDump() = 0;
  virtual void Dump(int fd) {}
  // The transport-layer dump with the two log files of the direct UART.
  virtual bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                          const std::string& lpm_log_path) {
    return GetTransportLayerDebugDump();
  }
  // What only the direct UART does; the others answer true (or false for
  // `IsLpmRunning`).
  virtual bool UserialSetup() { return true; }
  virtual bool UserialSetClockOn(bool on) { return true; }
  virtual bool UserialSetClockOnForce(bool on) { return true; }
  virtual bool LpmSuspend() { return true; }
  virtual bool LpmWakeUp() { return true; }
  virtual bool IsLpmRunning() { return false; }
  virtual bool UpdateHostWakeThreadId() { return true; }
  // Starts and stops reading the controller (the direct UART's fd watcher).
  virtual void StartReading() {}
  virtual void StopReading() {}
};

using BackendFactory = std::function<std::unique_ptr<Backend>(UserialType type)>;
// Installs `factory` (empty: the build's own); returns the one before.
BackendFactory SetBackendFactory(BackendFactory factory);

bool is_factory_build();
UserialType get_userial_type();
bool is_sniff_offload_enabled();

// Life cycle (the legacy HCI service).
HciFlowControl* InitializeHciHandle(PacketCallback event, PacketCallback acl, PacketCallback sco,
                                    PacketCallback iso);
void Deinitialize();
bool IsInitialized();
HciFlowControl* GetFlowControl();
bool StartHciTimeoutWatchTimer();
bool StopHciTimeoutWatchTimer();
bool UserialSetClockOnForce(bool on);
void dump(int fd);
bool GetTransportLayerDebugDump(int fd, const std::string& uart_log_path,
                                const std::string& lpm_log_path);
// A transport exception: the bring-up's Shutdown, the error report, then
// Deinitialize.
void CatchException(uint8_t code, const std::string& text);

// The flow control's.
void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                        PacketCallback iso);
void DeinitializeCallback();
uint32_t Send(uint8_t type, const uint8_t* data, uint32_t length, bool is_command);

// The bring-up's.
bool InitializeController();
void DeinitializeController();
bool IsSerialUartPort();
bool IsUserialReady();
bool UserialSetup();
bool UserialSetClockOn(bool on);
bool BaudrateChange(int rate);
int RequiredBaudRate();
bool LpmSupported();
bool LpmSetup();
void LpmTeardown();
bool LpmSuspend();
bool LpmWakeUp();
bool IsLpmRunning();
bool UpdateHostWakeThreadId();
bool SniffStateSync();

}  // namespace android::hardware::bluetooth::hci::shim
