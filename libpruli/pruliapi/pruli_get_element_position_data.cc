// pruliGetElementPositionData: a position carried by an event record.
#include "libc/pruli_string.h"
#include "pruliapi/frame.h"

extern "C" void pruli_get_element_position_data_function(void) {}

extern "C" {

int pruliGetElementPositionData(svgml* view, const void* data, int32_t* out_x, int32_t* out_y) {
  (void)view;
  static constexpr char kFunction[] = "pruliGetElementPositionData";
  static constexpr uint32_t kWideRecord = 0x10010;    // x at byte 4, y at byte 12
  static constexpr uint32_t kNarrowRecord = 0x4000C;  // x at byte 4, y at byte 8
  if (out_x != nullptr) *out_x = 0;
  if (out_y != nullptr) *out_y = 0;
  if (data == nullptr || out_x == nullptr || out_y == nullptr) {
    return PRULI_API_FAIL(kPruliInvalid, pruliapi::kValueNull, nullptr);
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint32_t kind;
  pruli_memcpy(&kind, bytes, sizeof(kind));
  int y_at = kind == kWideRecord ? 12 : kind == kNarrowRecord ? 8 : 0;
  if (y_at == 0) return PRULI_API_FAIL(kPruliInvalid, "Invalid position data", nullptr);
  pruli_memcpy(out_x, bytes + 4, sizeof(*out_x));
  pruli_memcpy(out_y, bytes + y_at, sizeof(*out_y));
  return 0;
}

}  // extern "C"
