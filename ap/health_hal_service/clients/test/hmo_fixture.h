#pragma once

// An HmoClient of the distance family (302) for the nanoapp kHealthAppA,
// connected through the daemon stand-in, whose requests the test reads back.

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "health_service/hmo_client.h"
#include "road_fixture.h"

namespace vendor::norvale_hathwick::healthservices::implementation::test {

class HmoFixture : public RoadFixture {
 protected:
  // Owned by the fixture: unregistered, and so out of the receive thread's
  // reach, before it is destroyed.
  HmoClient* MakeClient(hmo::msg::CanonicalType type, HmoClient::Options options = {}) {
    std::vector<hmo::msg::DataTypeDerivation> derivations;
    for (int32_t d : GetDerivationsForCanonicalType(type)) {
      derivations.push_back(static_cast<hmo::msg::DataTypeDerivation>(d));
    }
    owned_.push_back(std::make_unique<HmoClient>(hmo::msg::CanonicalType_Name(type).substr(15),
                                                 type, derivations, &callback_, kHealthAppA, lock_,
                                                 std::move(options)));
    return owned_.back().get();
  }
  // Connects 'client' and waits for the host id; what it sent on connection
  // follows in the mailbox.
  void ConnectClient(HmoClient& client) {
    AddNanoapp(kHealthAppA);
    MakeManager()->Register(&client);
    Connect();
    ASSERT_FALSE(mailbox_.WaitFor(1).empty());
    ASSERT_TRUE(Eventually([&] { return client.connected(); }));
  }
  void TearDown() override {
    if (auto manager = NanoappConnectionsManager::GetInstance()) {
      for (auto& c : owned_) manager->Unregister(c.get());
    }
    RoadFixture::TearDown();
    owned_.clear();
  }
  // The next 'n' requests after those taken before (host id included).
  std::vector<Received> Next(size_t n) {
    std::vector<Received> all = mailbox_.WaitFor(taken_ + n);
    size_t from = std::min(taken_, all.size());
    size_t to = std::min(taken_ + n, all.size());
    taken_ = to;
    return std::vector<Received>(all.begin() + static_cast<long>(from),
                                 all.begin() + static_cast<long>(to));
  }
  void Skip(size_t n) { Next(n); }
  template <typename M>
  static M Decode(const Received& r) {
    M m;
    EXPECT_TRUE(m.ParseFromArray(r.payload.data(), static_cast<int>(r.payload.size())));
    return m;
  }

  RecordingCallback callback_;
  std::vector<std::unique_ptr<HmoClient>> owned_;
  size_t taken_ = 0;
};

inline ::chre::fbs::NanoappMessageT FromNanoapp(uint32_t type, const std::string& payload,
                                                uint64_t app_id = kHealthAppA) {
  ::chre::fbs::NanoappMessageT m;
  m.app_id = app_id;
  m.message_type = type;
  m.host_endpoint = kHealthHostEndpoint;
  m.message.assign(payload.begin(), payload.end());
  return m;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation::test
