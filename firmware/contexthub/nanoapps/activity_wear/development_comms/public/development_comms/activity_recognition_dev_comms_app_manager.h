#pragma once

// The activity recognition development link: at most two host development
// clients receive low-latency activity predictions and automatic workout
// events as ar_development_communication Responses. While any client is
// registered the nanoapp keeps itself registered with the activity
// recognition and exercise tracking nanoapps. On the nanoapp's thread.

#include <cstdint>

#include "chre/util/fixed_size_vector.h"

namespace chre::activity_recognition_dev_comms {

struct HostEndpointState {
  uint16_t host_endpoint;
  uint8_t client_type;
  bool low_latency;
  bool workout;
};

class ActivityRecognitionDevCommsAppManager {
 public:
  static constexpr size_t kMaxClients = 2;
  static constexpr uint32_t kRequestMessageType = 1;
  static constexpr uint32_t kResponseMessageType = 2;
  static constexpr uint32_t kResponseBufferSize = 51;

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  const ::chre::FixedSizeVector<HostEndpointState, kMaxClients>& clients() const {
    return clients_;
  }
  size_t subscribes() const { return subscribes_; }
  size_t unsubscribes() const { return unsubscribes_; }

 private:
  void HandleRequest(const void* data);
  void HandleActivityResult(const void* data, uint16_t event_type);
  void HandleWorkoutAutostartEvent(const void* data);
  void HandleNanoappSubscribe();
  void HandleNanoappUnsubscribe();
  void RemoveEndpoint(uint16_t endpoint);
  bool SendResponse(uint16_t endpoint, const void* response);

  ::chre::FixedSizeVector<HostEndpointState, kMaxClients> clients_;
  size_t subscribes_ = 0;
  size_t unsubscribes_ = 0;
};

}  // namespace chre::activity_recognition_dev_comms
