/*
 * Translates HAL return codes into pw::Status so that drivers can pass failures on. Several codes
 * share a result, for example IN_USE and MEM_ERR, so the original code cannot be recovered from
 * it.
 */
#include "hardware/ambiq/apollo5/status.h"

#include "am_hal_status.h"

namespace vek::hardware::ambiq::apollo5 {

pw::Status ToPwStatus(uint32_t hal_status) {
  switch (hal_status) {
    case AM_HAL_STATUS_SUCCESS:
      return pw::OkStatus();
    case AM_HAL_STATUS_FAIL:
      return pw::Status::Unknown();
    case AM_HAL_STATUS_INVALID_HANDLE:
      return pw::Status::InvalidArgument();
    case AM_HAL_STATUS_IN_USE:
      return pw::Status::ResourceExhausted();
    case AM_HAL_STATUS_TIMEOUT:
      return pw::Status::DeadlineExceeded();
    case AM_HAL_STATUS_OUT_OF_RANGE:
      return pw::Status::OutOfRange();
    case AM_HAL_STATUS_INVALID_ARG:
      return pw::Status::InvalidArgument();
    case AM_HAL_STATUS_INVALID_OPERATION:
      return pw::Status::Unimplemented();
    case AM_HAL_STATUS_MEM_ERR:
      return pw::Status::ResourceExhausted();
    // Codes without a case, such as AM_HAL_STATUS_HW_ERR, end here.
    default:
      return pw::Status::Internal();
  }
}

}  // namespace vek::hardware::ambiq::apollo5
