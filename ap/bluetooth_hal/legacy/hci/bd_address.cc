#include "bluetooth_hal/legacy/hci/bd_address.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "android-base/properties.h"
#include "android/log.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "pathroot/pathroot.h"
#include "pw_sync/binary_semaphore.h"

namespace android::hardware::bluetooth::hci {
namespace {

using V1_1::btlinux::debug::BqrErrorCode;
using V1_1::btlinux::debug::CoredumpReason;
using V1_1::btlinux::debug::DebugCentral;

constexpr char kTag[] = "veder.bdaddress";
constexpr uint16_t kWriteBdAddress = 0xFC01;
constexpr auto kAnswerWait = std::chrono::seconds(2);

class BluetoothAddress : public HciEventWatcher {
 public:
  explicit BluetoothAddress(HciFlowControl* flow_control)
      : HciEventWatcher(kTag, 0x0E, kWriteBdAddress), flow_control_(flow_control) {
    flow_control_->RegisterEventWatcher(this);
  }
  ~BluetoothAddress() override { flow_control_->UnregisterEventWatcher(this); }

  bool OnEventReceive(const std::vector<uint8_t>& event) override {
    const uint8_t status = event.size() > 5 ? event[5] : 0xFF;
    if (status == 0) {
      __android_log_print(ANDROID_LOG_INFO, kTag, "%s: Recv Success VSE <%s>", "OnEventReceive",
                          PacketText(event).c_str());
    } else {
      __android_log_print(ANDROID_LOG_WARN, kTag, "%s: Recv Failure VSE <%s>", "OnEventReceive",
                          PacketText(event).c_str());
    }
    if (!answered_) {
      answered_ = true;
      result_ = status == 0;
      answer_.release();
    }
    return std::exchange(pending_, false);
  }

  void set_pending() { pending_ = true; }
  // False when no answer came in time.
  bool Wait() { return answer_.try_acquire_for(kAnswerWait) && result_; }

 private:
  HciFlowControl* flow_control_;
  pw::sync::BinarySemaphore answer_;
  bool answered_ = false;
  bool result_ = false;
  bool pending_ = false;
};

std::string AddressText() {
  std::ifstream file(vek::pathroot::Resolve(kBdAddressFile));
  if (!file.is_open()) return android::base::GetProperty(kBdAddressProperty, "");
  std::string line;
  std::getline(file, line);
  return line;
}

}  // namespace

std::optional<std::array<uint8_t, 6>> ParseBdAddress(const std::string& text) {
  unsigned char b[6];
  char trailing;
  for (const char* format : {"%02hhx:%02hhx:%02hhx:%02hhx:%02hhx:%02hhx%1c",
                             "%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx%1c"}) {
    const int got =
        std::sscanf(text.c_str(), format, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &trailing);
    if (got >= 6) return std::array<uint8_t, 6>{b[5], b[4], b[3], b[2], b[1], b[0]};
  }
  return std::nullopt;
}

bool ApplyProvisionBDAddress(HciFlowControl* flow_control) {
  if (flow_control == nullptr) return false;
  BluetoothAddress watcher(flow_control);
  const std::optional<std::array<uint8_t, 6>> address = ParseBdAddress(AddressText());
  if (!address) {
    DebugCentral::Get().ReportBqrError(static_cast<BqrErrorCode>(kNoBdAddress),
                                       "Can't fetch the provisioning BDA");
    // An all-zero address is never written: it would be the device's identity.
    return false;
  }
  const std::array<uint8_t, 6>& a = *address;
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s: BDADDR <%02x:%02x:%02x:%02x:%02x:%02x>",
                      "Provision", a[0], a[1], a[2], a[3], a[4], a[5]);
  const std::vector<uint8_t> command = {0x01, 0xFC, 0x06, a[0], a[1], a[2], a[3], a[4], a[5]};
  watcher.set_pending();
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "%s: Send VSC <%s>", "Apply",
                      PacketText(command).c_str());
  flow_control->Send(HciFlowControl::kCommand, command.data(), command.size());
  const bool result = watcher.Wait();
  if (!result) __android_log_print(ANDROID_LOG_WARN, kTag, "%s: no success answer", "Apply");
  return result;
}

}  // namespace android::hardware::bluetooth::hci
