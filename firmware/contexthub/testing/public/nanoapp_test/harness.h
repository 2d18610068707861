#pragma once

// The harness every nanoapp test shares: nanoapps run as built-in nanoapps on
// the real runtime core (one event loop, the host kernel's tasks) and
// hostsim's virtual clock, which only the test moves. Everything the
// nanoapps send leaves through recorders the test reads:
//  - host messages (the host link is a recorder: type, endpoint,
//    permissions, bytes), freed by the runtime as on the device;
//  - events to other nanoapps reach the nanoapps the test starts
//    (RecordingNanoapp keeps copies of what it receives);
//  - GNSS requests reach the runtime's GNSS manager over provider doubles
//    (gnss_location(), gnss_measurement()) that record what the platform is
//    asked and let the test answer; settings go through the runtime's
//    setting manager (SetSetting), which tells the GNSS manager first;
//  - inference requests reach the runtime's extension over an ML service
//    double that answers with scripted results (injection.h).
// One Harness per test (it owns process-wide runtime state).

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "chre/core/settings.h"
#include "chre/target_platform/static_nanoapp.h"
#include "chre_test/runtime.h"
#include "chre_test/service_nanoapp.h"
#include "chre_test/test_nanoapp.h"
#include "nanoapp_test/injection.h"

namespace nanoapp_test {

struct SentHostMessage {
  uint64_t app_id;
  uint32_t message_type;
  uint16_t host_endpoint;
  uint32_t permissions;
  std::vector<uint8_t> bytes;
};

struct ReceivedEvent {
  uint32_t sender_instance_id;
  uint16_t event_type;
  bool has_data;
  std::vector<uint8_t> data;  // the first `data_size` bytes the test asked to keep
};

// A nanoapp that records every event it receives and keeps `data_size`
// bytes of each payload.
class RecordingNanoapp : public chre_test::TestNanoapp {
 public:
  RecordingNanoapp(const char* name, uint64_t app_id, size_t data_size = 0);
  std::vector<ReceivedEvent> events;
  std::function<void(uint32_t, uint16_t, const void*)> also;  // runs after recording
};

class Harness {
 public:
  // Builds and starts the runtime; recorders start empty.
  Harness();
  ~Harness();
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Starts a built-in nanoapp; its instance id, 0 when its start failed.
  uint16_t Start(vek::chre::StaticNanoapp& app);

  // Runs `fn` as the (Test/Recording)nanoapp `instance` handling an event,
  // so the nanoapp API acts for it.
  void RunIn(uint16_t instance, std::function<void()> fn);

  // Moves virtual time; due timers fire and their events are handled.
  void AdvanceBy(std::chrono::nanoseconds duration);
  uint64_t NowNs() const;

  // Announces a host endpoint, with a package name when not empty.
  void ConnectHostEndpoint(uint16_t endpoint, const std::string& package_name);
  // A host message to the nanoapp `app_id`, handled before returning.
  void SendFromHost(uint64_t app_id, uint32_t message_type, uint16_t endpoint,
                    std::span<const uint8_t> bytes);

  // Posts a system event with a copy of `bytes` to `instance` (freed after
  // delivery) and lets it be handled.
  void PostEvent(uint16_t instance, uint16_t event_type, std::span<const uint8_t> bytes);

  // GNSS: the providers under the runtime's GNSS manager. Answering a
  // subscription (as the provider's thread would) ends the manager's
  // pending transition: the requester gets its result and the next queued
  // transition goes to the provider.
  chre_test::LocationProviderDouble& gnss_location() { return gnss_location_; }
  chre_test::MeasurementProviderDouble& gnss_measurement() { return gnss_measurement_; }
  void AnswerGnssLocation(bool on);
  void AnswerGnssMeasurement(bool on);
  // The intervals (ms) of the location sessions the provider was asked to
  // start, in order.
  std::vector<uint64_t> GnssLocationStartsMs();
  // The location results the manager gave with `error_code` (0 for success).
  static size_t GnssLocationResults(uint8_t error_code);

  // The ML service under the inference extension: its scripted results and
  // the requests it was handed.
  MlServiceDouble& ml_service() { return ml_service_; }

  // A user setting changes as the host reports it: the GNSS manager acts,
  // then the nanoapps registered for the setting hear of it.
  void SetSetting(chre::Setting setting, bool enabled);

  // What the nanoapps sent to the host, in order.
  const std::vector<SentHostMessage>& host_messages() const;
  void ClearHostMessages();
  // The host link refuses the next messages while set.
  void SetHostLinkDown(bool down);

  // CHRE heap: the next `count` allocations succeed, then they fail until
  // AllowHeap(); LiveHeapBlocks() counts blocks not yet freed.
  static void FailHeapAfter(size_t count);
  static void AllowHeap();
  static size_t LiveHeapBlocks();

  chre_test::Runtime& runtime() { return runtime_; }

 private:
  chre_test::LocationProviderDouble gnss_location_;
  chre_test::MeasurementProviderDouble gnss_measurement_;
  MlServiceDouble ml_service_;
  chre_test::Runtime runtime_;
};

}  // namespace nanoapp_test
