#pragma once

// The wellness nanoapp on the nanoapp harness, over the recording library
// and PPG client doubles: what its tests share.

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "chre/core/event_loop_manager.h"
#include "chre/core/sensor_request_manager.h"
#include "chre_test/firmware_doubles.h"
#include "fake_algolib.h"
#include "fitness_testing/fitness_testing.h"
#include "gtest/gtest.h"
#include "nanoapp_test/harness.h"
#include "nanoapp_test/injection.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/host_sink.h"
#include "tarvix_app/tarvix_app.h"
#include "tarvix_app/wellness_algolib.h"

namespace chre::tarvix::testing {

inline constexpr uint8_t kSensorTypes[] = {CHRE_SENSOR_TYPE_ACCELEROMETER,
                                           CHRE_SENSOR_TYPE_PRESSURE,
                                           0xC9,
                                           CHRE_SENSOR_TYPE_GYROSCOPE,
                                           0xCC,
                                           0xCD,
                                           0xCE,
                                           0xC1,
                                           0xC4,
                                           CHRE_SENSOR_TYPE_STEP_COUNTER};

template <typename T>
std::vector<uint8_t> Encode(const pb_msgdesc_t* fields, const T& message) {
  std::vector<uint8_t> bytes(512);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  EXPECT_TRUE(pb_encode(&stream, fields, &message));
  bytes.resize(stream.bytes_written);
  return bytes;
}

// The firmware's event publisher: keeps what is published, on a clock the
// test sets.
class RecordingEvents : public FirmwareEvents {
 public:
  uint64_t NowTicks() override { return now_ticks; }
  void PublishEvent(const vek::mf_services::event_publisher::Event& event) override {
    events.push_back(event);
  }
  template <typename T>
  std::vector<T> Of() const {
    std::vector<T> out;
    for (const auto& e : events) {
      if (const T* t = std::get_if<T>(&e)) out.push_back(*t);
    }
    return out;
  }

  uint64_t now_ticks = 0;
  std::vector<vek::mf_services::event_publisher::Event> events;
};

template <bool kDebugCommands>
class TarvixFixture : public ::testing::Test {
 protected:
  void TearDown() override { chre_test::SetTimeSyncOffsetNs(0); }
  void Start() {
    instance_ = harness_.Start(app_);
    ASSERT_NE(instance_, 0);
  }
  // Moves virtual time by whole seconds, a little past each tick's due time
  // (the runtime's timers fire on the clock's next tick after it).
  void AdvanceSeconds(int n) {
    for (int i = 0; i < n; ++i)
      harness_.AdvanceBy(std::chrono::milliseconds(i == 0 ? 1'005 : 1'000));
  }
  TarvixAppManager& manager() { return *TarvixAlgolibApp::manager(); }
  void Run(std::function<void()> fn) { harness_.RunIn(instance_, std::move(fn)); }
  uint32_t Handle(uint8_t type) {
    uint32_t handle = 0;
    Run([&] { chreSensorFindDefault(type, &handle); });
    return handle;
  }
  // The library raises its event `id` (as from inside a library call).
  void LibraryEvent(uint32_t id) {
    Run([&] { library_.listener->OnLibraryEvent(id); });
  }
  // The runtime now delivers `type` at `interval` and tells the nanoapp.
  void Provide(uint8_t type, uint64_t interval) {
    const uint32_t handle = Handle(type);
    const chreSensorSamplingStatus status{interval, 0, true};
    harness_.runtime().RunOnLoop([&] {
      chre::SensorRequestManagerSingleton::get()->getSensor(handle)->setSamplingStatus(status);
    });
    chreSensorSamplingStatusEvent event{handle, status};
    std::vector<uint8_t> bytes(sizeof(event));
    std::memcpy(bytes.data(), &event, sizeof(event));
    harness_.PostEvent(instance_, 0x0200, bytes);
  }
  void Post(uint16_t type, const std::vector<uint8_t>& bytes) {
    harness_.PostEvent(instance_, type, bytes);
  }
  void FromHost(uint16_t endpoint, uint32_t type, const std::vector<uint8_t>& bytes) {
    harness_.SendFromHost(kTarvixAppId, type, endpoint, bytes);
  }
  static std::vector<uint8_t> Utility(const nanoapp_cli_util_TarvixNanoappRequest& command) {
    nanoapp_cli_util_Request request = nanoapp_cli_util_Request_init_zero;
    request.which_request = nanoapp_cli_util_Request_tarvix_nanoapp_request_tag;
    request.request.tarvix_nanoapp_request = command;
    return Encode(nanoapp_cli_util_Request_fields, request);
  }
  // The host messages of type 2 (responses), decoded.
  std::vector<std::pair<uint16_t, hsvq_hal_tarvix_Response>> Responses() {
    std::vector<std::pair<uint16_t, hsvq_hal_tarvix_Response>> out;
    for (const auto& m : harness_.host_messages()) {
      if (m.message_type != kResponseMessageType || m.app_id != kTarvixAppId) continue;
      hsvq_hal_tarvix_Response response = hsvq_hal_tarvix_Response_init_zero;
      pb_istream_t stream = pb_istream_from_buffer(m.bytes.data(), m.bytes.size());
      EXPECT_TRUE(pb_decode(&stream, hsvq_hal_tarvix_Response_fields, &response));
      out.push_back({m.host_endpoint, response});
    }
    return out;
  }

  pw::log_host::ScopedCapture logs_;
  nanoapp_test::Harness harness_;
  fitness::testing::SensorPlatform sensors_{
      harness_, std::vector<uint8_t>(std::begin(kSensorTypes), std::end(kSensorTypes))};
  FakeAlgolib library_;
  FakePpgClient ppg_;
  RecordingEvents events_;
  fitness::testing::Testable<TarvixAlgolibApp> app_{
      TarvixAppManager::Dependencies{library_, ppg_, kDebugCommands, &events_}};
  uint16_t instance_ = 0;
};

}  // namespace chre::tarvix::testing
