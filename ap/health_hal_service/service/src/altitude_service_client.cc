/*
 * Turns positions into geoid heights on a worker thread, so that callers never wait for the
 * altitude service. RequestMslConversion puts a position in a single slot and wakes the worker,
 * which asks the provider for a service, calls it and hands the outcome to the callback on the
 * worker's own thread. The mutex guards the slot and the running flag.
 */
#include "health_service/altitude_service_client.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "health_service/sensor_client_config.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

constexpr double kEarthDiameterM = 12742017.6;
constexpr double kFailureExpirationM = 10000.0;
constexpr int32_t kGeoidRequestType = 17;
constexpr uint32_t kGeoidSite = 131;

double Haversine(double lat1_rad, double lng1_rad, double lat2_rad, double lng2_rad) {
  double dlat = std::sin((lat2_rad - lat1_rad) / 2);
  double dlng = std::sin((lng2_rad - lng1_rad) / 2);
  double a = dlat * dlat + std::cos(lat1_rad) * std::cos(lat2_rad) * dlng * dlng;
  // Rounding can push a slightly above 1 for points on opposite sides of the globe; without the
  // min, asin would then give NaN.
  return kEarthDiameterM * std::asin(std::sqrt(std::min(a, 1.0)));
}

double Radians(double degrees) { return degrees * M_PI / 180.0; }

}  // namespace

AltitudeService::Response TableAltitudeService::GetGeoidHeight(double latitude_deg,
                                                               double longitude_deg) {
  Response response;
  for (const Entry& entry : entries_) {
    double distance = Haversine(Radians(latitude_deg), Radians(longitude_deg),
                                Radians(entry.latitude_deg), Radians(entry.longitude_deg));
    // The first entry in range wins, even if a later one is nearer. With a radius of 1000 m and an
    // entry 300 m away, the height stays usable for another 700 m.
    if (distance <= radius_m_) {
      response.geoid_height_m = entry.geoid_height_m;
      response.expiration_distance_m = radius_m_ - distance;
      response.success = true;
      return response;
    }
  }
  return response;
}

AltitudeServiceClient::AltitudeServiceClient(Callback callback)
    : AltitudeServiceClient(std::move(callback), Options{}) {}

AltitudeServiceClient::AltitudeServiceClient(Callback callback, Options options)
    : options_(std::move(options)), callback_(std::move(callback)) {
  worker_ = std::thread([this] { RequestAndProcessMslConversion(); });
}

AltitudeServiceClient::~AltitudeServiceClient() {
  {
    std::lock_guard lock(mutex_);
    // Changed under the mutex, so the worker cannot miss the wake-up between testing its condition
    // and going to sleep.
    running_ = false;
  }
  wake_.notify_all();
  worker_.join();
}

void AltitudeServiceClient::RequestMslConversion(double latitude_deg, double longitude_deg) {
  {
    std::lock_guard lock(mutex_);
    // One slot, not a queue: three requests during a slow call lead to one more conversion, for
    // the last position.
    latitude_ = latitude_deg;
    longitude_ = longitude_deg;
    pending_ = true;
  }
  wake_.notify_one();
}

void AltitudeServiceClient::RequestAndProcessMslConversion() {
  for (;;) {
    double latitude = 0.0;
    double longitude = 0.0;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return pending_ || !running_; });
      // Shutdown is tested before the slot, so a request still waiting is dropped.
      if (!running_) return;
      pending_ = false;
      if (!callback_) continue;
      latitude = latitude_;
      longitude = longitude_;
    }
    // The service is looked for and called without the mutex held, so that
    // requests (from the receive thread) never wait behind a slow service.
    AltitudeService::Response response;
    for (int attempt = 0; attempt < 2 && !response.success; ++attempt) {
      std::shared_ptr<AltitudeService> service =
          options_.provider ? options_.provider(options_.service_wait) : nullptr;
      if (service != nullptr) response = service->GetGeoidHeight(latitude, longitude);
    }
    // A failure still reaches the callback, with height 0 and an expiration distance of 10000 m.
    if (!response.success) {
      response.geoid_height_m = 0.0;
      response.expiration_distance_m = kFailureExpirationM;
      LogHsvqHalRequestFailedAtom(options_.atoms, GetRealtimeNano(), 0, kGeoidRequestType,
                                  kGeoidSite);
    }
    callback_(response.success, response.geoid_height_m, latitude, longitude,
              static_cast<float>(response.expiration_distance_m));
  }
}

float AltitudeServiceClient::CalculateDistanceM(int32_t latitude1, int32_t longitude1,
                                                int32_t latitude2, int32_t longitude2) {
  // The integers are in units of 1e-7 degree: 10000000 is one degree, about 111195 m along the
  // equator.
  auto rad = [](int32_t value) { return static_cast<double>(value) * 1e-7 * M_PI / 180.0; };
  return static_cast<float>(
      Haversine(rad(latitude1), rad(longitude1), rad(latitude2), rad(longitude2)));
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
