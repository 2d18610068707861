#pragma once

// Geoid heights for the nanoapps' elevation algorithms: one worker thread
// looks up the geoid height at the latest requested position through the
// platform's altitude service and hands the result to a callback. Also the
// great-circle distance with which callers decide when a new lookup is due.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "health_service/health_services.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

inline constexpr char kAltitudeServiceInstance[] =
    "android.frameworks.location.altitude.IAltitudeService/default";

// The geoid-height query of the platform's altitude service.
class AltitudeService {
 public:
  struct Response {
    double geoid_height_m = 0.0;
    double expiration_distance_m = 0.0;
    bool success = false;
  };
  virtual ~AltitudeService() = default;
  virtual Response GetGeoidHeight(double latitude_deg, double longitude_deg) = 0;
};

// A stand-in for the platform's service: answers from a table of positions
// (a lookup succeeds for a position within 'radius_m' of an entry).
class TableAltitudeService : public AltitudeService {
 public:
  struct Entry {
    double latitude_deg;
    double longitude_deg;
    double geoid_height_m;
  };
  explicit TableAltitudeService(std::vector<Entry> entries, double radius_m = 100000.0)
      : entries_(std::move(entries)), radius_m_(radius_m) {}
  Response GetGeoidHeight(double latitude_deg, double longitude_deg) override;

 private:
  std::vector<Entry> entries_;
  double radius_m_;
};

class AltitudeServiceClient {
 public:
  using Callback = std::function<void(bool success, double geoid_height_m, double latitude_deg,
                                      double longitude_deg, float expiration_distance_m)>;
  // Waits at most the given time for the service; may answer null.
  using ServiceProvider =
      std::function<std::shared_ptr<AltitudeService>(std::chrono::milliseconds)>;

  struct Options {
    ServiceProvider provider;  // default: none is ever found
    AtomReporter atoms = ReportToStatsService;
    std::chrono::milliseconds service_wait{2000};
  };

  explicit AltitudeServiceClient(Callback callback);
  AltitudeServiceClient(Callback callback, Options options);
  // Wakes the worker and joins it.
  ~AltitudeServiceClient();

  void RequestMslConversion(double latitude_deg, double longitude_deg);

  // Haversine distance in metres between positions in units of 1e-7 degree.
  static float CalculateDistanceM(int32_t latitude1, int32_t longitude1, int32_t latitude2,
                                  int32_t longitude2);

 private:
  void RequestAndProcessMslConversion();

  Options options_;
  std::mutex mutex_;
  double latitude_ = 0.0;
  double longitude_ = 0.0;
  bool running_ = true;
  bool pending_ = false;
  Callback callback_;
  std::condition_variable wake_;
  std::thread worker_;  // last: starts once the rest is ready
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
