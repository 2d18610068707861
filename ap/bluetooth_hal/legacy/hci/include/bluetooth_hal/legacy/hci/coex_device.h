#pragma once

// The channel to the WLAN side for power coordination. Opening is a
// logging stub (no device node exists in this system): the descriptor stays
// closed and every message write fails with its error line.

#include <cstdint>
#include <functional>

namespace android::hardware::bluetooth::coex_device {

enum class BT2WLMessage : uint8_t {
  kMessage1 = 1,
  kMessage2 = 2,
  kPowerOffBefore = 3,
  kPowerOffAfter = 4,
  kPowerOnBefore = 5,
  kPowerOnAfter = 6,
};

class CoexDevice {
 public:
  static CoexDevice& Get();

  bool DeviceOpen(std::function<void()> event_callback, int value);
  void DeviceClose();
  bool BtSend(CoexDevice& device, BT2WLMessage message);
  int coex_fd() const { return coex_fd_; }

 private:
  void ClosePollThread();

  std::function<void()> event_callback_;
  int coex_fd_ = -1;
  long poll_thread_ = -1;
  bool running_ = false;
  int socket_fds_[2] = {-1, -1};
};

}  // namespace android::hardware::bluetooth::coex_device
