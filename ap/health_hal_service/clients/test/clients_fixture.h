#pragma once

// Per-nanoapp clients connected through the daemon stand-in to recording
// nanoapps of their app ids; the test reads each nanoapp's requests back and
// hands the clients nanoapp messages directly.

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

#include "health_service/nanoapp_clients.h"
#include "road_fixture.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {

inline ::chre::fbs::NanoappMessageT MessageFrom(uint64_t app_id, uint32_t type,
                                                const google::protobuf::MessageLite& payload) {
  ::chre::fbs::NanoappMessageT m;
  m.app_id = app_id;
  m.message_type = type;
  m.host_endpoint = kHealthHostEndpoint;
  std::string bytes = payload.SerializeAsString();
  m.message.assign(bytes.begin(), bytes.end());
  return m;
}

class ClientsFixture : public RoadFixture {
 protected:
  // Owned by the fixture, unregistered before it goes.
  template <typename Client, typename... Args>
  Client* Make(Args&&... args) {
    auto client = std::make_unique<Client>(&callback_, lock_, std::forward<Args>(args)...);
    Client* raw = client.get();
    owned_.push_back(std::move(client));
    return raw;
  }
  // Adds a nanoapp for each client's app id, registers them and connects.
  void ConnectAll(const std::vector<NanoappSensorClient*>& clients) {
    std::set<uint64_t> ids;
    for (auto* c : clients) ids.insert(c->app_id());
    for (uint64_t id : ids) AddNanoapp(id);
    auto manager = MakeManager();
    for (auto* c : clients) manager->Register(c);
    registered_ = clients;
    Connect();
    ASSERT_TRUE(Eventually([&] {
      return std::all_of(clients.begin(), clients.end(), [](auto* c) { return c->connected(); });
    }));
  }
  void TearDown() override {
    if (auto manager = NanoappConnectionsManager::GetInstance()) {
      for (auto* c : registered_) manager->Unregister(c);
    }
    RoadFixture::TearDown();
    owned_.clear();
  }
  // The requests (host id left out) that reached 'app_id' so far, after
  // waiting (bounded) for at least 'n'.
  std::vector<Received> RequestsTo(uint64_t app_id, size_t n) {
    std::vector<Received> found;
    Eventually([&] {
      found.clear();
      for (Received& r : mailbox_.WaitFor(0)) {
        if (r.app_id == app_id && r.type != kSetHostIdMessageType) found.push_back(r);
      }
      return found.size() >= n;
    });
    return found;
  }
  template <typename M>
  static M Decode(const Received& r) {
    M m;
    EXPECT_TRUE(m.ParseFromArray(r.payload.data(), static_cast<int>(r.payload.size())));
    return m;
  }
  template <typename M>
  std::vector<M> DecodeAll(uint64_t app_id, size_t n) {
    std::vector<M> all;
    for (const Received& r : RequestsTo(app_id, n)) all.push_back(Decode<M>(r));
    return all;
  }
  std::vector<RecordingCallback::Batch> Batches() {
    std::lock_guard lock(callback_.mutex);
    return callback_.batches;
  }

  RecordingCallback callback_;
  std::vector<std::unique_ptr<SensorClient>> owned_;
  std::vector<NanoappSensorClient*> registered_;
};

inline SensorTrackingConfig Workout(int32_t latency_ms, int32_t hal_exercise = 2) {
  SensorTrackingConfig config;
  config.workout_mode = 1;
  config.max_report_latency_ms = latency_ms;
  config.hal_exercise_type = hal_exercise;
  config.tarvix_exercise_type = 3;
  return config;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
