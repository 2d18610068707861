// Bitmap ids and tagged values.
#include <math.h>
#include <stdint.h>

#include "lumet/paint.h"
#include "lumet/property.h"

namespace lumet {

namespace {
// Hands out bitmap ids and converts tagged values to numbers. The counter holds the next id to
// give out, is shared by the bitmaps of the process, and skips 0. The float and integer
// conversions call each other, but the value's tag ends that after one step.
uint32_t sNextId = 1;
}  // namespace

SkBitmap::SkBitmap(void* pixels, uint32_t rowBytes, uint16_t width, uint16_t height,
                   uint8_t colorType, uint8_t alphaType, uint32_t id)
    : pixels(pixels),
      rowBytes(rowBytes),
      width(width),
      height(height),
      colorType(colorType),
      alphaType(alphaType) {
  if (id == 0) {
    this->id = sNextId++;
    if (sNextId == 0) sNextId = 1;  // 0 stays "no id"
  } else {
    this->id = id;
    // A given id pushes the counter past itself: with the counter at 3, id 7 makes the next one 8.
    if (id >= sNextId) sNextId = id + 1 == 0 ? 1 : id + 1;
  }
}

template <>
long long Property::toNumber<long long>() const {
  switch (type) {
    case kU8:
    case kBool:
      return static_cast<uint8_t>(value);
    case kU16:
      return static_cast<uint16_t>(value);
    case kU32:
      return static_cast<uint32_t>(value);
    case kU64:
      return static_cast<long long>(value);
    case kI8:
      return static_cast<int8_t>(value);
    case kI16:
      return static_cast<int16_t>(value);
    case kI32:
      return static_cast<int32_t>(value);
    case kI64:
      return static_cast<long long>(value);
    case kFloat: {
      float f = toNumber<float>();
      if (f != f) return 0;
      // The bound rounds to 2^63 as a float, which long long cannot hold, so the final cast sees
      // just values in range.
      if (f >= 9.2233720e18f) return INT64_MAX;
      if (f <= -9.2233720e18f) return INT64_MIN;
      return static_cast<long long>(f);
    }
    default:
      return 0;
  }
}

template <>
float Property::toNumber<float>() const {
  if (type == kFloat) {
    uint32_t bits = static_cast<uint32_t>(value);
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
  }
  // Converted directly, since the signed route cannot hold values of 2^63 and up.
  if (type == kU64) return static_cast<float>(value);
  return static_cast<float>(toNumber<long long>());
}

}  // namespace lumet
