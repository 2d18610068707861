#pragma once

// What the SDK's tests share: a record of the client's callbacks (plain
// function pointers, so the record is global) and waits on it.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "ovms_ntn_satellite_sdk.h"

namespace ovms_ntn::testing {

struct Call {
  enum Kind { kServiceStatus, kTransaction, kSupported, kCapabilities, kState, kStrength, kEvent };
  Kind kind;
  uint64_t tid = 0;
  int status = 0;
  int value = 0;   // supported flag, state, strength, event type
  int reason = 0;  // disconnect reason
  std::vector<satellite_antenna_position> antennas;
  std::vector<uint8_t> bytes;  // a received message
  uint64_t code = 0;           // registration failure code
  std::thread::id thread;
  int slot = 0;  // which transaction callback (1 or 2)
};

class Record {
 public:
  // Never destroyed: the SDK's worker may still report while the process
  // exits.
  static Record& Get() {
    static Record* record = new Record;
    return *record;
  }
  void Add(Call call) {
    call.thread = std::this_thread::get_id();
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
    cv_.notify_all();
  }
  // Waits (a bound against a hang, not a measure) until `count` calls are
  // recorded; returns them.
  std::vector<Call> WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return calls_.size() >= count; });
    return calls_;
  }
  std::vector<Call> Calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Call> calls_;
};

inline void OnServiceStatus(status_e status) {
  Record::Get().Add({.kind = Call::kServiceStatus, .status = status});
}
inline void OnTransaction(uint64_t tid, satellite_status_e status) {
  Record::Get().Add({.kind = Call::kTransaction, .tid = tid, .status = status, .slot = 1});
}
inline void OnOtherTransaction(uint64_t tid, satellite_status_e status) {
  Record::Get().Add({.kind = Call::kTransaction, .tid = tid, .status = status, .slot = 2});
}
inline void OnSupported(satellite_status_e status, bool supported) {
  Record::Get().Add({.kind = Call::kSupported, .status = status, .value = supported});
}
inline void OnCapabilities(satellite_status_e status, satellite_capabilities capabilities) {
  Call call{.kind = Call::kCapabilities, .status = status, .value = capabilities.rat_technology};
  for (int64_t i = 0; i < capabilities.antenna_position_count; ++i) {
    call.antennas.push_back(capabilities.antenna_positions[i]);
  }
  Record::Get().Add(std::move(call));
}
inline void OnState(satellite_status_e status, satellite_state_e state,
                    satellite_disconnect_reason_e reason) {
  Record::Get().Add({.kind = Call::kState, .status = status, .value = state, .reason = reason});
}
inline void OnStrength(satellite_status_e status, satellite_signal_strength_e strength) {
  Record::Get().Add({.kind = Call::kStrength, .status = status, .value = strength});
}
inline void OnEvent(satellite_event_info info) {
  Call call{.kind = Call::kEvent, .value = info.type, .reason = info.disconnect_reason};
  switch (info.type) {
    case OVMS_NTN_EVENT_MESSAGE_RECEIVED:
      call.bytes.assign(info.payload.message.data,
                        info.payload.message.data + info.payload.message.length);
      break;
    case OVMS_NTN_EVENT_MODEM_STATE_UPDATE:
      call.status = info.payload.modem_state;
      break;
    case OVMS_NTN_EVENT_REGISTRATION_FAILURE:
      call.code = info.payload.registration_error_code;
      break;
    default:
      break;
  }
  Record::Get().Add(std::move(call));
}

}  // namespace ovms_ntn::testing
