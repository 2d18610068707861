// vibrator_tool: runs one call on the vibrator service and prints its status.
//   vibrator_tool on <ms>                       timed vibration
//   vibrator_tool perform <effect> <strength>   prebaked effect (CLICK, ... / LIGHT, MEDIUM,
//   STRONG) vibrator_tool compose <primitive>[:<delay ms>[:<scale>]]... vibrator_tool capabilities
//   the capability word vibrator_tool dump                          the service's history (the
//   manager's dump)
// Prints "status: <exception code>" (0 on success), the result where there is
// one, and "onComplete" when a playback's callback arrives (waiting for it at
// most the effect's length and 5 s more). Exits 0 when the call succeeded, 1
// when the service refused it, 2 on a usage error.

#include <aidl/android/hardware/vibrator/BnVibratorCallback.h>
#include <aidl/android/hardware/vibrator/IVibrator.h>
#include <aidl/android/hardware/vibrator/IVibratorManager.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include "tool_support/numbers.h"
#include "tool_support/wait_for_service.h"

namespace {

namespace hal = ::aidl::android::hardware::vibrator;

class Callback : public hal::BnVibratorCallback {
 public:
  ndk::ScopedAStatus onComplete() override {
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, limit, [this] { return done_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool done_ = false;
};

constexpr char kUsage[] =
    "usage: vibrator_tool on <ms> | perform <effect> <strength> |\n"
    "       compose <primitive>[:<delay ms>[:<scale>]]... | capabilities | dump\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// A whole decimal number of 32 bits.
std::optional<long> Integer(const std::string& text) {
  return tool_support::ParseWhole<int32_t>(text, INT32_MIN, INT32_MAX);
}

// The enumerator whose name is `name`.
template <typename E>
std::optional<E> Named(const std::string& name, int count) {
  for (int i = 0; i < count; ++i) {
    if (hal::toString(static_cast<E>(i)) == name) return static_cast<E>(i);
  }
  return std::nullopt;
}

// The composition `args` names (<primitive>[:<delay ms>[:<scale>]] each),
// or nothing.
std::optional<std::vector<hal::CompositeEffect>> Composite(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  std::vector<hal::CompositeEffect> composite;
  for (const std::string& arg : args) {
    hal::CompositeEffect entry;
    entry.scale = 1.0f;
    size_t first = arg.find(':');
    auto primitive = Named<hal::CompositePrimitive>(arg.substr(0, first), 256);
    if (!primitive) return std::nullopt;
    entry.primitive = *primitive;
    if (first != std::string::npos) {
      size_t second = arg.find(':', first + 1);
      std::optional<long> delay = Integer(arg.substr(first + 1, second - first - 1));
      if (!delay || *delay < INT32_MIN || *delay > INT32_MAX) return std::nullopt;
      entry.delayMs = static_cast<int32_t>(*delay);
      if (second != std::string::npos) {
        const std::optional<double> scale =
            tool_support::ParseDecimal(arg.substr(second + 1), -std::numeric_limits<float>::max(),
                                       std::numeric_limits<float>::max());
        if (!scale) return std::nullopt;
        entry.scale = static_cast<float>(*scale);
      }
    }
    composite.push_back(entry);
  }
  return composite;
}

// Whether `command` and `args` are a call the tool makes: checked before the
// service is looked up, so that a bad one is a usage error at once.
bool ValidArguments(const std::string& command, const std::vector<std::string>& args) {
  if (command == "dump" || command == "capabilities") return args.empty();
  if (command == "on") {
    if (args.size() != 1) return false;
    const std::optional<long> ms = Integer(args[0]);
    return ms && *ms >= INT32_MIN && *ms <= INT32_MAX;
  }
  if (command == "perform") {
    return args.size() == 2 && Named<hal::Effect>(args[0], 256) &&
           Named<hal::EffectStrength>(args[1], 256);
  }
  if (command == "compose") return Composite(args).has_value();
  return false;
}

using tool_support::WaitForService;

template <typename T>
T Service(const char* descriptor) {
  const std::string name = std::string(descriptor) + "/default";
  T service = T::element_type::fromBinder(WaitForService(name));
  if (!service)
    std::fprintf(stderr, "vibrator_tool: no %s (is the watch running?)\n", name.c_str());
  return service;
}

int Report(const ndk::ScopedAStatus& status) {
  std::printf("status: %d\n", static_cast<int>(status.getExceptionCode()));
  std::fflush(stdout);
  return status.isOk() ? 0 : 1;
}

int Played(const ndk::ScopedAStatus& status, const std::shared_ptr<Callback>& callback,
           long length_ms) {
  int result = Report(status);
  if (result == 0) {
    if (callback->Wait(std::chrono::milliseconds(length_ms) + std::chrono::seconds(5))) {
      std::puts("onComplete");
    } else {
      std::puts("no onComplete");
      result = 1;
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  if (argc == 2 && (command == "--help" || command == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  if (!ValidArguments(command, args)) return Usage();
  ABinderProcess_startThreadPool();  // callbacks arrive here
  if (command == "dump" && args.empty()) {
    auto manager =
        Service<std::shared_ptr<hal::IVibratorManager>>(hal::IVibratorManager::descriptor);
    if (!manager) return 1;
    binder_status_t status = AIBinder_dump(manager->asBinder().get(), STDOUT_FILENO, nullptr, 0);
    if (status != STATUS_OK) std::fprintf(stderr, "dump failed: %d\n", static_cast<int>(status));
    return status == STATUS_OK ? 0 : 1;
  }
  auto vibrator = Service<std::shared_ptr<hal::IVibrator>>(hal::IVibrator::descriptor);
  if (!vibrator) return 1;
  auto callback = ndk::SharedRefBase::make<Callback>();
  if (command == "capabilities" && args.empty()) {
    int32_t capabilities = 0;
    int result = Report(vibrator->getCapabilities(&capabilities));
    if (result == 0) std::printf("capabilities: %d\n", static_cast<int>(capabilities));
    return result;
  }
  if (command == "on" && args.size() == 1) {
    std::optional<long> ms = Integer(args[0]);
    if (!ms || *ms < INT32_MIN || *ms > INT32_MAX) return Usage();
    return Played(vibrator->on(static_cast<int32_t>(*ms), callback), callback, *ms);
  }
  if (command == "perform" && args.size() == 2) {
    auto effect = Named<hal::Effect>(args[0], 256);
    auto strength = Named<hal::EffectStrength>(args[1], 256);
    if (!effect || !strength) return Usage();
    int32_t duration = 0;
    ndk::ScopedAStatus status = vibrator->perform(*effect, *strength, callback, &duration);
    if (status.isOk()) std::printf("duration: %d ms\n", static_cast<int>(duration));
    return Played(status, callback, duration);
  }
  if (command == "compose") {
    const std::optional<std::vector<hal::CompositeEffect>> composite = Composite(args);
    if (!composite) return Usage();
    long length_ms = 0;
    for (const hal::CompositeEffect& entry : *composite) length_ms += std::max(entry.delayMs, 0);
    return Played(vibrator->compose(*composite, callback), callback, length_ms);
  }
  return Usage();
}
