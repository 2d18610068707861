// Fuzz target: arbitrary 264-byte packets received by the DSP link and
// delivered to its four channels. The input is cut into 264-byte transfers
// (the last one zero-filled); between them the DSP takes whatever the
// channels sent, so that no sender waits.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "hostsim/interrupts.h"
#include "pw_log/host_sink.h"
#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/adsp/location_channel.h"
#include "vek/hardware/adsp/sensor_proxy.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {
namespace {

// A device whose DMA moves whatever the test puts in the receive packet.
struct FuzzDevice : AdspDevice {
  void PrepareTransfer(const packet* t, packet* r) override {
    tx = t;
    rx = r;
  }
  void StartTransfer() override {}
  void AbortTransfer() override {}
  void TransferDone(pw::Status) override {}
  void NotifyReady() override { line = true; }
  void NotifyComplete() override { line = false; }
  void HandleReady() override {}
  void HandleComplete() override {}
  bool IsPeerReady() override { return false; }
  void WakelockAcquire() override {}
  void WakelockRelease() override {}
  void Enable(AdspDeviceOps*) override {}
  void EnterSleep() override {}
  const packet* tx = nullptr;
  packet* rx = nullptr;
  bool line = false;
};

struct AcceptingFramework : SensorFramework {
  pw::Result<Sensor> FindSensor(uint32_t type) override { return Sensor{type, "fuzz"}; }
  bool HasActiveSubscription(uint32_t, uint32_t id) override { return id % 2 == 1; }
  void RemoveSubscription(uint32_t, uint32_t) override {}
  pw::Result<uint32_t> Subscribe(uint32_t, uint32_t id, const SubscriptionConfig&) override {
    return id == 0 ? 1u : id;
  }
  uint64_t NowNs() override { return 0; }
};

struct Handler : LocationController::Handler {
  explicit Handler(GnssEventAllocator& pool) : pool(pool) {}
  void HandleLocationEvent(chreGnssLocationEvent* event) override { pool.Free(event); }
  void HandleMeasurementEvent(gnss::ChreGnssDataEventWrapper event) override { pool.Free(event); }
  GnssEventAllocator& pool;
};

const pw::thread::freertos::Options& NoThread() {
  static pw::thread::freertos::Options options;
  return options;
}

// One transfer moving `bytes` from the DSP.
void Transfer(Adsp& adsp, FuzzDevice& device, const uint8_t* bytes) {
  hostsim::RunAsInterrupt([&] {
    adsp.HandleReady();
    if (device.rx != nullptr) std::memcpy(device.rx->bytes(), bytes, kPacketBytes);
    adsp.TransferDone(pw::OkStatus());
    adsp.HandleComplete();
  });
}

}  // namespace
}  // namespace vek::hardware::adsp

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vek::hardware::adsp;
  static bool quiet = [] {
    pw::log_host::SetSink([](const pw::log_host::Entry&) {});
    return true;
  }();
  (void)quiet;
  static StaticGnssEventPool<2> pool;
  FuzzDevice device;
  Adsp adsp(&device, NoThread());
  SystemChannel system(adsp);
  AudioControlChannel audio(adsp);
  LocationChannel location(adsp, pool);
  Handler handler(pool);
  location.RegisterHandler(&handler);
  SensorProxy proxy(adsp);
  AcceptingFramework framework;
  system.Register();
  location.Register();
  audio.Register();
  proxy.Register();
  proxy.Init(&framework);

  const uint8_t empty[kPacketBytes] = {};
  for (size_t at = 0; at < size; at += kPacketBytes) {
    uint8_t bytes[kPacketBytes] = {};
    std::memcpy(bytes, data + at, size - at < kPacketBytes ? size - at : kPacketBytes);
    Transfer(adsp, device, bytes);
    adsp.DeliverReceived();
    // The DSP takes what the channels sent.
    for (int i = 0; i < 16 && adsp.tx_queue_size() > 0; ++i) Transfer(adsp, device, empty);
  }
  return 0;
}
