// gestures_tool: a person's client of gestures_service.
//
//   gestures_tool list
//   gestures_tool subscribe G:MODE [G:MODE ...]
//
// list prints the supported gestures, one number a line. subscribe sets the
// subscriptions (gesture number and mode: 1 = only while the screen is on,
// 0 = whatever the screen), registers a callback and prints each event as
// "gesture G screen on|off at T ms" until its input closes or it is
// stopped. Exit status: 0, 1 when the service refused, 2 for bad arguments.

#include <aidl/vendor/norvale_hathwick/gestures/BnGestureCallback.h>
#include <aidl/vendor/norvale_hathwick/gestures/IGestures.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "tool_support/numbers.h"
#include "tool_support/wait_for_service.h"

namespace g = ::aidl::vendor::norvale_hathwick::gestures;

namespace {

using tool_support::WaitForService;

constexpr char kUsage[] =
    "usage: gestures_tool list | subscribe G:MODE [G:MODE ...]\n"
    "  G     a gesture number (1, 2 or 5)\n"
    "  MODE  1: only while the screen is on; 0: whatever the screen\n";

class PrintingCallback : public g::BnGestureCallback {
 public:
  ndk::ScopedAStatus onGestureDetected(const g::GestureEvent& event) override {
    std::printf("gesture %d screen %s at %lld ms\n", static_cast<int>(event.gesture),
                event.screenOn ? "on" : "off", static_cast<long long>(event.timestampMs));
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
};

bool ParseNumber(const std::string& text, int* out) {
  const std::optional<int32_t> n = tool_support::ParseWhole<int32_t>(text, INT32_MIN, INT32_MAX);
  if (!n) return false;
  *out = *n;
  return true;
}

bool ParseSubscription(const std::string& arg, g::GestureSubscription* out) {
  const size_t colon = arg.find(':');
  int gesture = 0;
  int mode = 0;
  if (colon == std::string::npos || !ParseNumber(arg.substr(0, colon), &gesture) ||
      !ParseNumber(arg.substr(colon + 1), &mode)) {
    return false;
  }
  out->gesture = static_cast<g::GestureType>(gesture);
  out->mode = mode;
  return true;
}

int Refused(const char* call, const ndk::ScopedAStatus& status) {
  std::fprintf(stderr, "gestures_tool: %s: %s\n", call, status.getDescription().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.empty() || (args[0] != "list" && args[0] != "subscribe") ||
      (args[0] == "list" && args.size() != 1) || (args[0] == "subscribe" && args.size() < 2)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<g::GestureSubscription> subs;
  for (size_t i = 1; i < args.size(); ++i) {
    g::GestureSubscription sub;
    if (!ParseSubscription(args[i], &sub)) {
      std::fprintf(stderr, "gestures_tool: not G:MODE: %s\n%s", args[i].c_str(), kUsage);
      return 2;
    }
    subs.push_back(sub);
  }
  const std::string instance = std::string(g::IGestures::descriptor) + "/default";
  ndk::SpAIBinder binder = WaitForService(instance);
  std::shared_ptr<g::IGestures> service = g::IGestures::fromBinder(binder);
  if (service == nullptr) {
    std::fprintf(stderr, "gestures_tool: %s is not running (is the watch running?)\n",
                 instance.c_str());
    return 1;
  }
  if (args[0] == "list") {
    std::vector<g::GestureType> gestures;
    const ndk::ScopedAStatus status = service->getSupportedGestures(&gestures);
    if (!status.isOk()) return Refused("getSupportedGestures", status);
    for (g::GestureType gesture : gestures) std::printf("%d\n", static_cast<int>(gesture));
    return 0;
  }
  ABinderProcess_startThreadPool();
  auto callback = ndk::SharedRefBase::make<PrintingCallback>();
  ndk::ScopedAStatus status = service->setCallback(callback);
  if (!status.isOk()) return Refused("setCallback", status);
  status = service->setEnabledGestures(subs);
  if (!status.isOk()) return Refused("setEnabledGestures", status);
  std::printf("subscribed\n");
  std::fflush(stdout);
  // Events arrive on the binder threads until the input closes.
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof(buffer)) > 0) {
  }
  service->setCallback(nullptr);
  return 0;
}
