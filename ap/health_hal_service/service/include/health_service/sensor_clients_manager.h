#pragma once

// What the service asks of the sensor clients manager, which drives the
// health nanoapps. The manager itself lives with the nanoapp clients; the
// service sees it through this interface.

#include <cstdint>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/MetricsMapping.h>

#include "health_service/sensor_data_type.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

class SensorClientsManager {
 public:
  virtual ~SensorClientsManager() = default;
  virtual std::vector<SensorDataType> BuildSupportedDataTypesForDevice() = 0;
  virtual std::vector<::aidl::vendor::norvale_hathwick::healthservices::MetricsMapping>
  GetMetricsMapping() = 0;
  virtual bool DumpDebugInfo(int fd, const char** args, uint32_t count) = 0;
  virtual std::vector<SensorDataType> GetAllTrackedDataTypes() = 0;
  virtual bool StopTracking(const std::vector<SensorDataType>& types) = 0;
  virtual bool SetSwimmingPoolLength(float meters) = 0;
  virtual bool SetOemCustomConfiguration(int32_t type, const std::vector<uint8_t>& bytes) = 0;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
