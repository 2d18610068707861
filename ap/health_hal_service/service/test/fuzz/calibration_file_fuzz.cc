// A calibration file as the store finds it at start: loaded, changed by a
// setter, written back and loaded again.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "health_service/calibration_manager.h"

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int fd = memfd_create("calibration.data", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  impl::GlobalLock lock;
  impl::CalibrationManager store(lock, path);
  if (!store.Init()) std::abort();
  if (!store.calibrations().has_calories_user_parameters()) std::abort();
  // The threshold merge walks what the file held.
  hsvq_hal::oem::threshold::ThresholdConfig config;
  config.add_debounce_params()->set_sensor_type(hsvq_hal::threshold::STEP_COUNT_WORKOUT);
  (void)store.SetThresholdDebouncingParameters(config);
  if (!store.SetRestingHeartRate(61)) return 0;
  impl::CalibrationManager again(lock, path);
  if (!again.Init() ||
      again.calibrations().calories_user_parameters().resting_heart_rate_bpm() != 61) {
    std::abort();
  }
  return 0;
}
