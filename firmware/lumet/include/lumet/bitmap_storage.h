#pragma once

// Where the renderer's bitmaps live: a board keeps each bitmap's pixels
// where its GPU can read them, found again by the bitmap's 32-bit id.

#include <cstdint>

#include "lumet/paint.h"

namespace lumet {

// A bitmap's size and pixel format as a storage is asked for it.
struct SkColorInfo {
  uint8_t colorType = 0;  // as SkBitmap::colorType
  uint8_t alphaType = 0;  // as SkBitmap::alphaType
};

class SkBitmapStorage {
 public:
  virtual ~SkBitmapStorage() = default;
  // A new bitmap under `id`, or null (unknown colour type, id in use, no
  // memory).
  virtual SkBitmap* allocate(uint32_t id, uint16_t width, uint16_t height,
                             const SkColorInfo& info) = 0;
  virtual void release(const SkBitmap* bitmap) = 0;
  virtual SkBitmap* find(uint32_t id) = 0;
  // Drops every bitmap.
  virtual void reset() = 0;
  // Iteration over the stored bitmaps; a storage that does not offer it is
  // seen as empty.
  virtual bool isEmpty() const { return true; }
  virtual SkBitmap* first() { return nullptr; }
  virtual SkBitmap* next(const SkBitmap*) { return nullptr; }
};

}  // namespace lumet
