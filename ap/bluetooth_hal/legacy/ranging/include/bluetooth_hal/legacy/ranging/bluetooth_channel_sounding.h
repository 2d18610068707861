#pragma once

// The platform's channel-sounding interface in the legacy generation: the
// controller's capabilities offered as vendor-specific data, sessions that
// run the shared ranging algorithm, a peer's ranging-setting reply applied
// through vendor commands (0xFF0B), and after every HCI Reset from the
// stack four calibration commands (0xFD4F), from
// "/data/vendor/bluetooth/calibration/channel_sounding.json" or chosen by
// "ro.product.name". Commands go through the legacy flow control, without
// the H4 byte; the flow control copies each to the vendor snoop log.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSounding.h"
#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSession.h"
#include "bluetooth_hal/legacy/hci/hci_flow_control.h"

namespace android::hardware::bluetooth::ranging::aidl::implementation {

namespace ranging_aidl = ::aidl::android::hardware::bluetooth::ranging;
using ::android::hardware::bluetooth::hci::HciEventWatcher;
using ::android::hardware::bluetooth::hci::HciFlowControl;
using VendorList = std::optional<std::vector<std::optional<ranging_aidl::VendorSpecificData>>>;

struct HciDataFormat {
  uint16_t opcode = 0;
  uint16_t parameter_length = 0;
  std::vector<uint8_t> sub_opcode;
  std::vector<uint8_t> data;
};

// One command as it goes to the flow control: opcode, length byte,
// parameters.
struct HciCommand {
  static constexpr uint8_t kOpcodeSize = 2;
  static constexpr uint8_t kLengthSize = 1;
  uint16_t parameter_length = 0;
  std::vector<uint8_t> bytes;

  // Refused (nullopt) when the declared length is not that of the
  // parameters or does not fit its byte.
  static std::optional<HciCommand> From(const HciDataFormat& format);
};

using CalibrationCommands = std::array<HciCommand, 4>;

inline constexpr char kCalibrationFile[] =
    "/data/vendor/bluetooth/calibration/channel_sounding.json";

// The four built-in commands of a product, if the table has it.
std::optional<CalibrationCommands> BuiltInCalibration(const std::string& product);
// The four commands of a calibration file; nullopt (with an error line)
// when it cannot be parsed, does not hold four commands or holds a
// command whose declared length differs from its bytes.
std::optional<CalibrationCommands> LoadCalibrationPDMs(const std::string& path);
// The same from the file's text.
std::optional<CalibrationCommands> ParseCalibration(const std::string& json,
                                                    const std::string& path);

class Calibration : public HciEventWatcher {
 public:
  static Calibration& Get();
  Calibration();
  bool OnEventReceive(const std::vector<uint8_t>& event) override;
  void set_flow_control(HciFlowControl* flow) { flow_.store(flow); }
  HciFlowControl* flow_control() const { return flow_.load(); }
  void send_commands(const CalibrationCommands& commands);
  void send_hci_command(const HciCommand& command);

 private:
  std::atomic<HciFlowControl*> flow_{nullptr};
  std::atomic<uint32_t> pending_{0};
};

class BluetoothChannelSounding : public ranging_aidl::BnBluetoothChannelSounding,
                                 public HciEventWatcher {
 public:
  BluetoothChannelSounding();
  // The process's instance (made on the first call).
  static std::shared_ptr<BluetoothChannelSounding> Get();

  ndk::ScopedAStatus getVendorSpecificData(VendorList* out) override;
  ndk::ScopedAStatus getSupportedSessionTypes(std::optional<std::vector<int32_t>>* out) override;
  ndk::ScopedAStatus getMaxSupportedCsSecurityLevel(int32_t* out) override;
  ndk::ScopedAStatus openSession(
      const ranging_aidl::BluetoothChannelSoundingParameters& parameters,
      const std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback>& callback,
      std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSession>* out) override;

  bool OnEventReceive(const std::vector<uint8_t>& event) override;

  void handleVendorSpecificReply(
      uint32_t connection_handle, const VendorList& list,
      const std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback>& callback);

  // From the legacy HCI service.
  static void OnBluetoothEnabled(HciFlowControl* flow_control);
  static void OnBluetoothDisabled();
  static void OnBluetoothCommandReset();

 private:
  void Send(const std::vector<uint8_t>& command);

  std::atomic<HciFlowControl*> flow_{nullptr};
  std::atomic<uint32_t> pending_{0};
  std::mutex capability_mutex_;
  std::vector<uint8_t> capability_;
};

class BluetoothChannelSoundingSession : public ranging_aidl::BnBluetoothChannelSoundingSession {
 public:
  BluetoothChannelSoundingSession(
      std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback> callback,
      int32_t reason);

  ndk::ScopedAStatus getVendorSpecificReplies(VendorList* out) override;
  ndk::ScopedAStatus getSupportedResultTypes(std::vector<int32_t>* out) override;
  ndk::ScopedAStatus isAbortedProcedureRequired(bool* out) override;
  ndk::ScopedAStatus writeRawData(const ranging_aidl::ChannelSoudingRawData& raw_data) override;
  ndk::ScopedAStatus close(int32_t reason) override;

  void handleVendorSpecificData(const VendorList& list);
  static bool uuidMatch(VendorList list);
  bool uuid_matched() const { return uuid_matched_; }

 private:
  std::shared_ptr<ranging_aidl::IBluetoothChannelSoundingSessionCallback> callback_;
  bool uuid_matched_ = false;
};

}  // namespace android::hardware::bluetooth::ranging::aidl::implementation
