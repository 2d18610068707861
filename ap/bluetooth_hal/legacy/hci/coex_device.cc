/*
 * Sends Bluetooth state messages to a coexistence device as fixed four-byte writes and closes the
 * descriptors tied to it. The open only logs and reports success: it ignores its arguments and
 * sets no descriptor. Closing first clears the running flag and closes the socket pair, then the
 * device itself, marking each closed descriptor with -1 so that a repeated close skips it.
 */
#include "bluetooth_hal/legacy/hci/coex_device.h"

#include <unistd.h>

#include <cerrno>

#include "android/log.h"
#include "bluetooth_hal/legacy/common/debug_central.h"

namespace android::hardware::bluetooth::coex_device {
namespace {

constexpr char kTag[] = "coex_device";

}  // namespace

CoexDevice& CoexDevice::Get() {
  static CoexDevice device;
  return device;
}

bool CoexDevice::DeviceOpen(std::function<void()>, int) {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "DeviceOpen");
  return true;
}

// Only the last two bytes depend on the message, and the log shows the last one, 0x45 for
// kPowerOffBefore. An unknown message returns false before anything is written.
bool CoexDevice::BtSend(CoexDevice& device, BT2WLMessage message) {
  uint8_t bytes[4] = {0x02, 0x02, 0x00, 0x00};
  switch (message) {
    case BT2WLMessage::kMessage1:
      bytes[2] = 0x03, bytes[3] = 0x41;
      break;
    case BT2WLMessage::kMessage2:
      bytes[2] = 0x04, bytes[3] = 0x81;
      break;
    case BT2WLMessage::kPowerOffBefore:
      bytes[2] = 0x03, bytes[3] = 0x45;
      break;
    case BT2WLMessage::kPowerOffAfter:
      bytes[2] = 0x03, bytes[3] = 0x46;
      break;
    case BT2WLMessage::kPowerOnBefore:
      bytes[2] = 0x03, bytes[3] = 0x47;
      break;
    case BT2WLMessage::kPowerOnAfter:
      bytes[2] = 0x03, bytes[3] = 0x48;
      break;
    default:
      // Nothing defined to write.
      __android_log_print(ANDROID_LOG_ERROR, kTag, "Unknown Message");
      __android_log_print(ANDROID_LOG_INFO, kTag, "%s msg: 0x%X", "BtSend", 0);
      return false;
  }
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s msg: 0x%X", "BtSend", bytes[3]);
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "WriteEvent");
  ssize_t written;
  do {
    // Repeated only when a signal interrupted it. A short write counts as failure and is not
    // resumed; after DeviceClose the descriptor is -1, so the write fails as well.
    written = write(device.coex_fd_, bytes, sizeof(bytes));
  } while (written < 0 && errno == EINTR);
  if (written != static_cast<ssize_t>(sizeof(bytes))) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "Failed to write the message to coex device!!");
    return false;
  }
  return true;
}

void CoexDevice::ClosePollThread() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "ClosePollThread");
  running_ = false;
  // No poll thread or socket pair exists while the open is a stub.
  for (int i : {1, 0}) {
    if (socket_fds_[i] < 0) continue;
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: close socket fds_%d", "ClosePollThread", i);
    close(socket_fds_[i]);
    socket_fds_[i] = -1;
  }
}

void CoexDevice::DeviceClose() {
  __android_log_print(ANDROID_LOG_INFO, kTag, "%s", "DeviceClose");
  ClosePollThread();
  // Tests for 0 and up because 0 is a valid descriptor.
  if (coex_fd_ >= 0) {
    __android_log_print(ANDROID_LOG_INFO, kTag, "%s: close(coex_fd_:%d)", "DeviceClose", coex_fd_);
    close(coex_fd_);
    coex_fd_ = -1;
    poll_thread_ = -1;
  }
}

}  // namespace android::hardware::bluetooth::coex_device
