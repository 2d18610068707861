#pragma once

// The input of health_nanoapp_clients_fuzz: records of one nanoapp message
// each, [client index][message type][16-bit little-endian length][payload],
// the client index taken modulo the number of clients (in this order).

#include <cstdint>

#include "health_service/nanoapp_clients.h"

namespace vek::health_fuzz {

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

enum class FuzzClient : uint8_t {
  kActivityRecognition,
  kAutoPause,
  kHeartRateConfiguration,
  kBodyResponse,
  kSiteData,
  kHeartRateNotification,
  kSleep,
  kNighttimeSpo2,
  kSkinTemp,
  kUdpa,
  kTrajectory,
  kOffloading,
  kWaterDetection,
  kCount,
};

}  // namespace vek::health_fuzz
