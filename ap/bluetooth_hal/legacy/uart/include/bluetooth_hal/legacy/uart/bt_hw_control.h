#pragma once

// The controller on the application processor's UART, through the kernel's
// nodes: its power through the rfkill switch of type "bluetooth" (the WLAN
// coexistence device is told before and after each switch), the UART
// (`UartPort` of the configuration, raw, RTS/CTS, opened at 115200 baud),
// the UART clock votes on the serial driver's "hs_uart_operation" node, and
// the sleep driver's nodes under "/proc/bluetooth/sleep/" (low-power mode,
// device wake, the host-wake thread and the Bluetooth mode). Every node is
// opened under the path root.
//
// No lock: the HCI shim serialises the power, UART and low-power calls.

#include <string>

namespace android::hardware::bluetooth::hwcontrol {

// The rates in bits per second.
enum class UartBaudRate : int {
  k115200 = 115200,
  k1000000 = 1000000,
  k1500000 = 1500000,
  k2000000 = 2000000,
  k3000000 = 3000000,
  k4000000 = 4000000,
};

class BtHwControl {
 public:
  static constexpr char kRfkillPrefix[] = "/sys/class/rfkill/rfkill";
  static constexpr char kClockNode[] =
      "/sys/bus/platform/devices/4a94000.ostr,qup_uart/hs_uart_operation";
  static constexpr char kLpmWrite[] = "/proc/bluetooth/sleep/btwrite";
  static constexpr char kLpmDriver[] = "/proc/bluetooth/sleep/lpm";
  static constexpr char kBtMode[] = "/proc/bluetooth/sleep/btmode";
  static constexpr char kBtPid[] = "/proc/bluetooth/sleep/btpid";

  static BtHwControl& Get();

  bool PowerControl(bool enable);
  void BtRegOnCoordinate(bool enabling, bool after);
  bool UserialOpen();
  void UserialClose();
  bool UserialSetup();
  bool UserialSetClockOn(bool on);
  bool UserialSetClockOnInternal(bool on, bool force);
  void BaudrateChange(UartBaudRate rate);
  bool LpmSetup();
  void LpmTeardown();
  bool LpmSuspend();
  bool LpmWakeUp();
  void SetBluetoothMode(int mode);
  bool UpdateHostWakeThreadId();
  bool GetFsDebugDump(int fd, const std::string& path);

  int uart_fd = -1;
  int hs_uart_op_fd = -1;
  int lpm_fd = -1;

  // Forgets the last clock vote (a fresh process; tests).
  static void ResetClockVote();

 private:
  BtHwControl() = default;
};

}  // namespace android::hardware::bluetooth::hwcontrol
