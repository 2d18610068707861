#include "lumet/sk_rle.h"

#include <cstring>

namespace lumet {
namespace {

// The destination cursor: a row and a column, bounded by the destination.
class Cursor {
 public:
  Cursor(uint8_t* dst, size_t dst_size, const SkRLE::DstInfo& info, uint32_t bytes_per_pixel)
      : dst_(dst), dst_size_(dst_size), info_(info), pixel_bytes_(bytes_per_pixel) {}

  // Writes one pixel; false when it does not fit.
  bool Put(const uint8_t* pixel) {
    const size_t offset = row_ * info_.row_bytes + static_cast<size_t>(column_) * pixel_bytes_;
    if (offset > dst_size_ || dst_size_ - offset < pixel_bytes_) return false;
    std::memcpy(dst_ + offset, pixel, pixel_bytes_);
    if (++column_ == info_.width) {
      column_ = 0;
      ++row_;
    }
    return true;
  }

  size_t filled() const {
    return row_ * info_.row_bytes + static_cast<size_t>(column_) * pixel_bytes_;
  }

 private:
  uint8_t* dst_;
  size_t dst_size_;
  SkRLE::DstInfo info_;
  size_t pixel_bytes_;
  size_t row_ = 0;
  uint32_t column_ = 0;
};

}  // namespace

size_t SkRLE::Decode(const uint8_t* src, size_t src_size, uint32_t bytes_per_pixel, uint8_t* dst,
                     size_t dst_size, const DstInfo* info, const void* last) {
  if (src == nullptr || dst == nullptr || info == nullptr || last != nullptr ||
      bytes_per_pixel == 0 || info->width == 0 ||
      info->row_bytes < static_cast<size_t>(info->width) * bytes_per_pixel) {
    return 0;
  }
  Cursor cursor(dst, dst_size, *info, bytes_per_pixel);
  size_t at = 0;
  while (src_size - at >= kHeaderBytes) {
    const uint32_t header =
        static_cast<uint32_t>(src[at]) | static_cast<uint32_t>(src[at + 1]) << 8 |
        static_cast<uint32_t>(src[at + 2]) << 16 | static_cast<uint32_t>(src[at + 3]) << 24;
    at += kHeaderBytes;
    const uint32_t count = header & kCountMask;
    const size_t left = src_size - at;
    if ((header & kRunFlag) != 0) {
      if (count < 2 || left < bytes_per_pixel) break;
      for (uint32_t i = 0; i < count; ++i) {
        if (!cursor.Put(src + at)) return cursor.filled();
      }
      at += bytes_per_pixel;
    } else {
      if (count == 0 || left / bytes_per_pixel < count) break;
      for (uint32_t i = 0; i < count; ++i) {
        if (!cursor.Put(src + at)) return cursor.filled();
        at += bytes_per_pixel;
      }
    }
  }
  return cursor.filled();
}

}  // namespace lumet
