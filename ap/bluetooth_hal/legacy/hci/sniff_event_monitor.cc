/*
 * Logs sniff-related HCI events and keeps them from the stack by registering watchers on a flow
 * control. Three watchers take Command Status events, told apart by opcode, and one takes Mode
 * Change events; each handler returns true to withhold its event. StartMonitor adds the watchers
 * to a list and StopMonitor destroys them, which has to happen before the flow control goes away.
 * One mutex guards the list for starting, stopping and counting.
 */
#include "bluetooth_hal/legacy/hci/sniff_event_monitor.h"

#include <cstdint>
#include <string>

#include "android/log.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"

namespace android::hardware::bluetooth::sniff_offload {
namespace {

using android::hardware::bluetooth::V1_1::btlinux::activity::BtMetricsEventWatcher;

constexpr char kTag[] = "veder.sniff_monitor";
constexpr uint8_t kCommandStatus = 0x0F;
constexpr uint8_t kModeChange = 0x14;

struct CommandStatusWatch {
  const char* label;
  uint16_t opcode;
  const char* format;
};
constexpr CommandStatusWatch kCommandStatusWatches[] = {
    {"SniffModeCommandStatusEvent", 0x0803, "Command Status Event of Sniff Mode, opcode:%04hX"},
    {"ExitSniffModeCommandStatusEvent", 0x0804,
     "Command Status Event of Exit Sniff Mode, opcode:%04hX"},
    {"SniffSubratingCommandStatusEvent", 0x0811,
     "Command Status Event of Sniff Subrating, opcode:%04hX"},
};

// Reads a low-byte-first value: 03 08 gives 0x0803. There is no bounds check, so the caller must
// ensure that at + 1 is inside the event.
uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

SniffEventMonitor& SniffEventMonitor::GetInstance() {
  static SniffEventMonitor monitor;
  return monitor;
}

// Calls add up: a second start appends another four watchers, and each set logs the event. A null
// flow is logged and leaves the list as it was.
void SniffEventMonitor::StartMonitor(hci::HciFlowControl* flow) {
  std::lock_guard lock(mutex_);
  if (flow == nullptr) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "%s: Invalid handle!", "StartMonitor");
    return;
  }
  for (const CommandStatusWatch& watch : kCommandStatusWatches) {
    // The handler outlives this loop, so it captures the pointer by value; the string literal
    // behind it lasts as long as the program.
    const char* format = watch.format;
    watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
        flow, watch.label, kCommandStatus, watch.opcode,
        [format](const std::vector<uint8_t>& event) {
          // The flow control matched the opcode at bytes 4 and 5, so they
          // are there; a shorter event is still withheld.
          if (event.size() >= 6) {
            __android_log_print(ANDROID_LOG_INFO, kTag, format, Le16(event, 4));
          } else {
            __android_log_print(ANDROID_LOG_WARN, kTag, "Short Command Status Event, %zu bytes",
                                event.size());
          }
          return true;
        }));
  }
  watchers_.push_back(std::make_unique<BtMetricsEventWatcher>(
      flow, "ModeChangeEvent", kModeChange, 0, [](const std::vector<uint8_t>& event) {
        // The handle follows the event code, length and status, at bytes 3 and 4, so five bytes
        // are enough. A shorter event is withheld as well.
        if (event.size() >= 5) {
          __android_log_print(ANDROID_LOG_INFO, kTag,
                              "Mode Change Event received, event_code:%02hX, conn_handle:%04hX.",
                              static_cast<unsigned short>(event[0]), Le16(event, 3));
        } else {
          __android_log_print(ANDROID_LOG_WARN, kTag, "Short Mode Change Event, %zu bytes",
                              event.size());
        }
        return true;
      }));
}

// Watchers are removed newest first, whichever start added them; on an empty list this does
// nothing.
void SniffEventMonitor::StopMonitor() {
  std::lock_guard lock(mutex_);
  while (!watchers_.empty()) watchers_.pop_back();
}

size_t SniffEventMonitor::watcher_count() {
  std::lock_guard lock(mutex_);
  return watchers_.size();
}

}  // namespace android::hardware::bluetooth::sniff_offload
