#pragma once

// Brings the Broadcom controller from power-on to normal operation and takes
// it down again: HCI reset with one power-cycle recovery, chip
// identification, baud-rate changes, the patch-RAM download from
// "/vendor/firmware/" (".hcd": records of opcode, length, parameters, no
// header or checksum), Read Local Name, low-power mode and the sniff-offload
// state. It speaks to the controller only through the flow control; every
// vendor command waits at most 2 s for its Command Complete (a missing
// answer counts as status 3).
//
// A patch record is read as its 3-byte header and the parameters it
// announces; a record cut short fails the download. The file has no
// checksum: /vendor is the verified read-only partition and is trusted.

#include <signal.h>
#include <sys/types.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth {

// One record of a patch-RAM file.
struct PatchRecord {
  uint16_t opcode = 0;
  uint8_t length = 0;
  std::array<uint8_t, 255> params{};
};

enum class PatchRead : uint8_t {
  kRecord,       // a whole record was read
  kEnd,          // the file ended between records
  kBadPreamble,  // a header cut short, or a read error
  kBadParams,    // fewer parameter bytes than announced, or a read error
};

// Reads the next record from `fd`, retrying on EINTR; `count` is what the
// failing read got (-1 for an error).
PatchRead ReadPatchRecord(int fd, PatchRecord& record, ssize_t& count);

class BtBcmProtocol {
 public:
  static constexpr char kFirmwareDirectory[] = "/vendor/firmware/";
  static constexpr char kDefaultFirmware[] = "BCM4381A1_SIP.hcd";
  static constexpr char kSelectionProperty[] = "persist.bluetooth.firmware.selection";
  static constexpr char kWakeLockName[] = "veder_wakelock";
  static constexpr uint8_t kTimedOut = 3;

  static BtBcmProtocol& GetInstance();
  ~BtBcmProtocol();

  bool Initialize(hci::HciFlowControl* flow);
  void Shutdown();

  // Steps (also called by the tests through Initialize only).
  bool first_hci_reset();
  bool btbcm_reset();
  bool baudrate_change(int rate, bool host_only);
  bool firmware_download();
  bool read_local_name();
  bool lpm_setup();
  void lpm_teardown();
  bool sniff_offload_state_sync();
  bool check_fast_download_support();
  bool enable_fast_download();

  // The firmware candidates for the chip id, in the order they are tried.
  static std::vector<std::string> FirmwareCandidates(uint8_t chip_id);

  uint8_t btbcm_send_command_wait_complete(uint16_t opcode, uint8_t length, const uint8_t* params);
  void btbcm_send_command_no_wait(uint16_t opcode, uint8_t length, const uint8_t* params);

  // Low-power mode (direct UART: the sleep driver's nodes). `LpmWakeUp`
  // comes before every write of the flow control; 800 ms without a write
  // suspends the controller and 900 ms later the UART clock vote goes off,
  // unless the controller holds host wake. Host-wake values arrive with
  // SIGIO; its handler only stores them in a ring and writes a byte to a
  // pipe, and a handler thread does the rest. Tear-down puts back the
  // signal disposition found at set-up.
  bool LpmWakeUp();
  void LpmWakeUpTimeout();
  void UserialSetClockOffTimeout();
  static void UserialHandleHostWakeSignal(int signal, siginfo_t* info, void* context);
  void HostWakeSignalThread();
  void HostWakeSignalHandlerThread();
  void SetupHostWakeSignalHandler();
  // The sleep-mode command's parameters for the chosen transport.
  static std::array<uint8_t, 12> SleepModeParameters(bool serial_uart);
  static constexpr int kHostWakeStop = 1000;

  uint8_t chip_id() const { return chip_id_; }
  std::string local_name() const { return local_name_; }

 private:
  BtBcmProtocol() = default;

  hci::HciFlowControl* flow_ = nullptr;
  uint8_t chip_id_ = 0;
  std::string local_name_;
};

// The Broadcom vendor Command Complete answers, kept from the stack.
class BtbcmEventWatcher;

}  // namespace android::hardware::bluetooth
