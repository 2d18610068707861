/*
 * Checks that the altitude client turns position requests into geoid lookups on a worker thread
 * and reports through a callback. The scripted service records each lookup and can hold the worker
 * inside it, so a test controls what is queued meanwhile. Results and atoms gather in the fixture
 * under its own mutex. Tests wait for a result count, then destroy the client, which joins the
 * worker, before reading the records without a lock. The last two tests cover the distance
 * calculation and the table lookup on their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "health_service/altitude_service_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using ::aidl::android::frameworks::stats::VendorAtom;
using ::aidl::android::frameworks::stats::VendorAtomValue;

// An altitude service whose lookups can be held until the test lets them go.
class ScriptedAltitudeService : public AltitudeService {
 public:
  // Announces the lookup before blocking, so WaitForLookups returns while the worker is still held
  // here. The height is the latitude divided by ten, which lets a test tell from a result which
  // request it answers.
  Response GetGeoidHeight(double latitude, double longitude) override {
    std::unique_lock lock(mutex);
    lookups.emplace_back(latitude, longitude);
    changed.notify_all();
    changed.wait(lock, [this] { return !hold; });
    return {latitude / 10.0, 2500.0, succeed};
  }
  void WaitForLookups(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return lookups.size() >= n; });
  }
  // The hold is not renewed: later lookups pass straight through until a test sets it again.
  void Release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::pair<double, double>> lookups;
  bool hold = false;
  bool succeed = true;
};

struct Result {
  bool success;
  double height;
  double latitude;
  double longitude;
  float expiration;
};

struct GeoidFixture : ::testing::Test {
  std::unique_ptr<AltitudeServiceClient> Client() {
    AltitudeServiceClient::Options options;
    // Reads 'service' at the time of the call, so a test that clears the pointer first makes the
    // client see no service.
    options.provider = [this](std::chrono::milliseconds) { return service; };
    options.atoms = [this](const VendorAtom& atom) {
      std::lock_guard lock(mutex);
      atoms.push_back(atom);
      return true;
    };
    return std::make_unique<AltitudeServiceClient>(
        [this](bool ok, double height, double lat, double lng, float expiration) {
          // The callback can run on the client's worker while the test thread waits, hence the
          // lock and the notification.
          std::lock_guard lock(mutex);
          results.push_back({ok, height, lat, lng, expiration});
          changed.notify_all();
        },
        options);
  }
  // Covers results only; an atom may still be on its way when this returns.
  void WaitForResults(size_t n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return results.size() >= n; });
  }
  std::shared_ptr<ScriptedAltitudeService> service = std::make_shared<ScriptedAltitudeService>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Result> results;
  std::vector<VendorAtom> atoms;
};

TEST_F(GeoidFixture, TheLatestPositionWins) {
  service->hold = true;
  auto client = Client();
  client->RequestMslConversion(10.0, 20.0);
  service->WaitForLookups(1);  // the worker is busy with the first
  client->RequestMslConversion(11.0, 21.0);
  // Replaces the request for 11.0, which the worker had not yet taken. That is why three requests
  // give two lookups, the second at 12.0 with a height of 12.0 / 10 = 1.2.
  client->RequestMslConversion(12.0, 22.0);
  service->Release();
  WaitForResults(2);
  client.reset();
  ASSERT_EQ(service->lookups.size(), 2u);
  EXPECT_EQ(service->lookups[1], std::make_pair(12.0, 22.0));
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[1].success);
  EXPECT_DOUBLE_EQ(results[1].height, 1.2);
  EXPECT_FLOAT_EQ(results[1].expiration, 2500.0f);
  EXPECT_TRUE(atoms.empty());
}

TEST_F(GeoidFixture, TwoFailuresAreReportedOnce) {
  service->succeed = false;
  auto client = Client();
  client->RequestMslConversion(47.5, 8.5);
  WaitForResults(1);
  client.reset();
  // One request led to two lookups, since the first failure is retried, but to a single result and
  // a single atom.
  EXPECT_EQ(service->lookups.size(), 2u);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].success);
  // A failed result carries height 0 and its own expiration, yet still names the position that was
  // asked for.
  EXPECT_EQ(results[0].height, 0.0);
  EXPECT_EQ(results[0].latitude, 47.5);
  EXPECT_EQ(results[0].longitude, 8.5);
  EXPECT_EQ(results[0].expiration, 10000.0f);
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms[0].values[1].get<VendorAtomValue::Tag::intValue>(), 0);
  EXPECT_EQ(atoms[0].values[2].get<VendorAtomValue::Tag::intValue>(), 17);
  EXPECT_EQ(atoms[0].values[3].get<VendorAtomValue::Tag::intValue>(), 131);
}

TEST_F(GeoidFixture, AMissingServiceNeitherStallsRequestsNorDestruction) {
  service = nullptr;
  auto client = Client();
  client->RequestMslConversion(1.0, 2.0);
  // A null service still produces a result, marked as failed, so the caller is not left waiting.
  WaitForResults(1);
  EXPECT_FALSE(results[0].success);
  client->RequestMslConversion(3.0, 4.0);
  client.reset();  // joins at once, whether or not the second ran
}

TEST(GeoidDistanceTest, Haversine) {
  // Coordinates are integers in units of 1e-7 degree: 10000000 is one degree, which along the
  // equator comes to about 111195 m.
  EXPECT_EQ(AltitudeServiceClient::CalculateDistanceM(473000000, 85000000, 473000000, 85000000),
            0.0f);
  EXPECT_NEAR(AltitudeServiceClient::CalculateDistanceM(0, 0, 0, 10000000), 111195.0, 1.0);
}

TEST(GeoidStandInTest, TableLookup) {
  // A query some 13.5 km from the only entry gets that entry's height unchanged, with no
  // interpolation; one 37 degrees of latitude away fails.
  TableAltitudeService table({{47.0, 8.0, 48.5}}, 50000.0);
  EXPECT_TRUE(table.GetGeoidHeight(47.1, 8.1).success);
  EXPECT_DOUBLE_EQ(table.GetGeoidHeight(47.1, 8.1).geoid_height_m, 48.5);
  EXPECT_FALSE(table.GetGeoidHeight(10.0, 8.0).success);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
