#pragma once

// The GPU's bitmap storage: each bitmap's pixels in a buffer of the kit's
// framebuffer pool, kept by the bitmap's id until it is released or the
// storage is reset. A fixed number of bitmaps fit; the engine's images of
// one face stay well below it.
//
// Render thread only.

#include <array>
#include <cstddef>
#include <cstdint>

#include "lumet/bitmap_storage.h"
#include "nema_gfx.h"

namespace vek::graphics::apollo5 {

class WfBitmapStorage final : public lumet::SkBitmapStorage {
 public:
  static constexpr size_t kCapacity = 64;

  WfBitmapStorage() = default;
  ~WfBitmapStorage() override { reset(); }
  WfBitmapStorage(const WfBitmapStorage&) = delete;
  WfBitmapStorage& operator=(const WfBitmapStorage&) = delete;

  lumet::SkBitmap* allocate(uint32_t id, uint16_t width, uint16_t height,
                            const lumet::SkColorInfo& info) override;
  // Frees the bitmap's buffer; an unknown id is logged.
  void release(const lumet::SkBitmap* bitmap) override;
  lumet::SkBitmap* find(uint32_t id) override;
  void reset() override;

  size_t size() const { return count_; }

 private:
  // Kept under the id it was asked for (the renderer gives a bitmap made
  // with id 0 a fresh id of its own).
  struct BitmapEntry {
    bool used = false;
    uint32_t id = 0;
    lumet::SkBitmap bitmap;
    nema_buffer_t buffer{};
  };
  BitmapEntry* Lookup(uint32_t id);
  static void Free(BitmapEntry& entry);

  std::array<BitmapEntry, kCapacity> entries_{};
  size_t count_ = 0;
};

}  // namespace vek::graphics::apollo5
