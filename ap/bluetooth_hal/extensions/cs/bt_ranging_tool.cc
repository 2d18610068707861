// bt_ranging_tool: a ranging client of bt_hal_service, as the Bluetooth
// stack uses it. It reaches
// "android.hardware.bluetooth.ranging.IBluetoothChannelSounding/default",
// prints the HAL's offer ("offer <uuid> <data>" an entry, "offer empty"
// for none), opens a session for connection 0x0040 with the offer as the
// peer's data, prints the session's replies, writes one procedure (72 steps
// on channels 2 ... 73, one path at METRES, default 5) and prints the
// result ("result <metres> <confidence>"), then closes the session.
//
//   bt_ranging_tool [METRES]
//
// Exits 0 when a result arrived, 1 when the HAL refused or stayed silent
// (5 s), 2 on a usage error.
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "aidl/android/hardware/bluetooth/ranging/BnBluetoothChannelSoundingSessionCallback.h"
#include "aidl/android/hardware/bluetooth/ranging/IBluetoothChannelSounding.h"
#include "bluetooth_hal/extensions/cs/cs_formats.h"

namespace {

using namespace aidl::android::hardware::bluetooth::ranging;
using bluetooth_hal::extensions::cs::ToHex;
using bluetooth_hal::extensions::cs::VendorSpecificList;

class PrintingCallback : public BnBluetoothChannelSoundingSessionCallback {
 public:
  ndk::ScopedAStatus onOpened(int32_t reason) override { return Print("opened", reason); }
  ndk::ScopedAStatus onOpenFailed(int32_t reason) override { return Print("open failed", reason); }
  ndk::ScopedAStatus onResult(const RangingResult& result) override {
    std::printf("result %.3f %d\n", result.resultMeters, result.confidenceLevel);
    std::fflush(stdout);
    std::lock_guard lock(mutex_);
    results_++;
    changed_.notify_all();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onClose(int32_t reason) override { return Print("closed", reason); }

  bool AwaitResult() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [this] { return results_ > 0; });
  }

 private:
  ndk::ScopedAStatus Print(const char* what, int32_t reason) {
    std::printf("%s %d\n", what, reason);
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int results_ = 0;
};

void PrintList(const char* label, const VendorSpecificList& list) {
  if (!list || list->empty()) {
    std::printf("%s empty\n", label);
    return;
  }
  for (const auto& entry : *list) {
    if (!entry) {
      std::printf("%s absent\n", label);
      continue;
    }
    std::printf("%s %s %s\n", label, ToHex(entry->characteristicUuid).c_str(),
                ToHex(entry->opaqueValue).c_str());
  }
}

// One procedure of a single path at `metres`, the reflector without terms.
ChannelSoudingRawData Procedure(double metres) {
  ChannelSoudingRawData raw;
  StepTonePct tones;
  for (int channel = 2; channel < 74; ++channel) {
    raw.stepChannels.push_back(static_cast<uint8_t>(channel));
    const double f = 2402e6 + channel * 1e6;
    const std::complex<double> h = std::polar(1.0, -2 * M_PI * f * 2 * metres / 299792458.0);
    tones.tonePcts.push_back(ComplexNumber{h.real(), h.imag()});
  }
  raw.initiatorData.stepTonePcts = std::vector<std::optional<StepTonePct>>{tones, StepTonePct{}};
  raw.reflectorData.stepTonePcts = std::vector<std::optional<StepTonePct>>{StepTonePct{}};
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  double metres = 5.0;
  if (argc > 2) {
    std::fprintf(stderr, "usage: bt_ranging_tool [METRES]\n");
    return 2;
  }
  if (argc == 2) {
    char* end = nullptr;
    metres = std::strtod(argv[1], &end);
    if (end == argv[1] || *end != '\0' || !(metres >= 0 && metres < 150)) {
      std::fprintf(stderr, "bt_ranging_tool: METRES must be a number from 0 to 150\n");
      return 2;
    }
  }
  ABinderProcess_setThreadPoolMaxThreadCount(1);
  ABinderProcess_startThreadPool();
  const std::string name = std::string(IBluetoothChannelSounding::descriptor) + "/default";
  ndk::SpAIBinder binder(AServiceManager_waitForService(name.c_str()));
  std::shared_ptr<IBluetoothChannelSounding> service =
      IBluetoothChannelSounding::fromBinder(binder);
  if (!service) {
    std::fprintf(stderr, "bt_ranging_tool: %s is not served\n", name.c_str());
    return 1;
  }
  VendorSpecificList offer;
  if (!service->getVendorSpecificData(&offer).isOk()) return 1;
  PrintList("offer", offer);
  BluetoothChannelSoundingParameters parameters;
  parameters.aclHandle = 0x0040;
  parameters.realTimeProcedureDataAttHandle = 0x0012;
  parameters.vendorSpecificData = offer;
  auto callback = ndk::SharedRefBase::make<PrintingCallback>();
  std::shared_ptr<IBluetoothChannelSoundingSession> session;
  const ndk::ScopedAStatus opened = service->openSession(parameters, callback, &session);
  if (!opened.isOk() || !session) {
    std::fprintf(stderr, "bt_ranging_tool: openSession refused: %s\n",
                 opened.getDescription().c_str());
    return 1;
  }
  VendorSpecificList replies;
  if (session->getVendorSpecificReplies(&replies).isOk()) PrintList("reply", replies);
  if (!session->writeRawData(Procedure(metres)).isOk()) return 1;
  const bool got = callback->AwaitResult();
  session->close(0);
  return got ? 0 : 1;
}
