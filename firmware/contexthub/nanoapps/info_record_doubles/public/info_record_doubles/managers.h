#pragma once

// Doubles of the managers started by the info-record nanoapps whose real
// managers have not landed yet (README.md says which issue replaces each).
// They record what they are given and do nothing else.

#include <cstdint>

#include "offload_data_provider/wear_comms.h"

namespace info_record_doubles {

// What one double was given. Events keep the payload pointer as received,
// so a test can see the event arrived unchanged.
struct ManagerCalls {
  static constexpr int kMaxEvents = 8;
  struct Event {
    uint32_t sender;
    uint16_t type;
    const void* data;
  };
  int constructed = 0;
  int initialized = 0;
  int event_count = 0;  // every event, also those past kMaxEvents
  Event events[kMaxEvents] = {};
  bool initialize_result = true;  // what Initialize answers

  void Record(uint32_t sender, uint16_t type, const void* data) {
    if (event_count < kMaxEvents) events[event_count] = Event{sender, type, data};
    ++event_count;
  }
};

}  // namespace info_record_doubles

namespace tirrak {

// The PPG platform adapter the low-SpO2 manager reads through.
class TekovaPpgPlatformUtils {
 public:
  TekovaPpgPlatformUtils();
  static int constructed;
};

class AppManager {
 public:
  explicit AppManager(TekovaPpgPlatformUtils& ppg);
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  TekovaPpgPlatformUtils& ppg() const { return ppg_; }

  static info_record_doubles::ManagerCalls calls;

 private:
  TekovaPpgPlatformUtils& ppg_;
};

}  // namespace tirrak

namespace online_calibration {

class ImuCalWrapper {
 public:
  ImuCalWrapper();
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  static info_record_doubles::ManagerCalls calls;
};

}  // namespace online_calibration

namespace chre::wcomms_offload::test {

class WearCommsOffloadTestApp {
 public:
  explicit WearCommsOffloadTestApp(
      vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service);
  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service() const {
    return service_;
  }

  static info_record_doubles::ManagerCalls calls;

 private:
  vek::mf_services::wear_comms_offload::WearCommsOffloadApiInterface& service_;
};

}  // namespace chre::wcomms_offload::test
