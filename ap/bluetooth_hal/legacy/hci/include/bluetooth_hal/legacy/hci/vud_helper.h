#pragma once

// The road to a controller behind the MCU's sensor framework: HCI packets
// go as requests of type 8 to the MCU's CHRE message server, control
// messages (bt::fbs tables) as requests of type 39, and the controller's
// packets come back as messages of type 8 handed to the callbacks on the
// worker "BtMsgHandler", one at a time, in arrival order. Every error goes
// to the shim's exception handling as a code of 0xC0 to 0xD6.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vud/sensorlink.h"

namespace android::hardware::bluetooth::hci {

class VudHelper {
 public:
  using PacketCallback = std::function<void(const std::vector<uint8_t>&)>;
  using ErrorReporter = std::function<void(uint8_t code, const std::string& text)>;

  static constexpr vud::VudServerUuid kChreMsgServerUuid = {0x2A, 0x47, 0x9B, 0x26, 0x3C, 0x2F,
                                                            0x6F, 0xCB, 0x37, 0x19, 0xF2, 0xB2,
                                                            0x1D, 0x4F, 0x64, 0xA8};
  static constexpr uint32_t kReqTypeHci = 8;
  static constexpr uint32_t kReqTypeControl = 39;
  static constexpr uint32_t kMsgTypeHci = 8;
  static constexpr uint8_t kErrorBase = 0xC0;
  static constexpr uint8_t kErrorUnimplementedPacket = 0xD5;
  static constexpr uint8_t kErrorDisconnected = 0xD6;
  static constexpr int kPrepareAttempts = 10;
  static constexpr int kConnectAttempts = 5;

  static VudHelper& Get();

  bool PrepareVudTransport(bool hci_passthrough);
  bool InitVudTransport();
  void Deinitialize();
  void NotifyConfig(bool hci_passthrough, bool snoop_log_mode);
  bool PowerControl(bool power_on, bool mcu_drives_pin);
  bool UserialOpen(bool open);
  bool LpmEnable(bool enable);
  void BaudrateChange(int rate);
  bool GetChreDebugDump();
  uint32_t SendHciToVud(uint8_t type, const uint8_t* data, uint32_t count, bool is_command);
  void InitializeCallback(PacketCallback event, PacketCallback acl, PacketCallback sco,
                          PacketCallback iso);
  void DeinitializeCallback();

  bool IsReady();
  bool lpm_enabled();

  // Where error reports go: the shim's CatchException unless replaced.
  void SetErrorReporter(ErrorReporter reporter);
  void ReportError(uint8_t code, const std::string& text);

 private:
  VudHelper() = default;
  std::shared_ptr<vud::VudTransportClient> Client();
  bool SendControl(const char* operation, const std::vector<uint8_t>& payload,
                   vud::VudErr* send_err, vud::VudErr* resp_err);
  void ShowVudErrorMessage(const std::string& text);

  std::mutex mutex_;
  vud::VudEventType::Listener* connection_listener_ = nullptr;
  std::shared_ptr<vud::VudWorker> listener_worker_;
  uint32_t server_handle_ = 0;
  std::shared_ptr<vud::VudTransportClient> client_;
  bool hci_channel_open_ = false;
  bool lpm_on_ = false;
  std::mutex reporter_mutex_;
  ErrorReporter reporter_;
};

}  // namespace android::hardware::bluetooth::hci
