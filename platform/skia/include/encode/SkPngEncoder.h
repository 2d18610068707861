#pragma once

#include "include/core/SkData.h"
#include "include/core/SkPixmap.h"
#include "include/core/SkStream.h"

class GrDirectContext;
class SkImage;

namespace SkPngEncoder {

enum class FilterFlag : int {
  kZero = 0x00,
  kNone = 0x08,
  kSub = 0x10,
  kUp = 0x20,
  kAvg = 0x40,
  kPaeth = 0x80,
  kAll = kNone | kSub | kUp | kAvg | kPaeth,
};

struct Options {
  FilterFlag fFilterFlags = FilterFlag::kAll;
  int fZLibLevel = 6;  // 0..9
};

// Writes the pixels as an 8-bit RGBA (or grey+alpha for A8) PNG,
// unpremultiplied.
bool Encode(SkWStream* dst, const SkPixmap& src, const Options& options);
sk_sp<SkData> Encode(GrDirectContext* context, const SkImage* image, const Options& options);

}  // namespace SkPngEncoder
