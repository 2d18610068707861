// Keeps bitmaps in a fixed table of slots, each pairing a bitmap with the kit buffer that holds
// its pixels. allocate checks the colour type, the id and the free slots before it asks the kit
// for memory, and fills the slot last; release and reset both give buffers back through Free.
// Lookups scan the table by id, and count_ follows the used slots.
#define PW_LOG_MODULE_NAME "WfBitmapStorage"

#include "vek/graphics/apollo5/wf_bitmap_storage.h"

#include "lumet/nema.h"
#include "pw_log/log.h"

namespace vek::graphics::apollo5 {

WfBitmapStorage::BitmapEntry* WfBitmapStorage::Lookup(uint32_t id) {
  for (BitmapEntry& entry : entries_) {
    if (entry.used && entry.id == id) return &entry;
  }
  return nullptr;
}

// Leaves count_ alone, so callers adjust it. Overwriting the entry also clears `used`, which makes
// the slot available again.
void WfBitmapStorage::Free(BitmapEntry& entry) {
  if (entry.buffer.base_virt != nullptr) nema_buffer_destroy(&entry.buffer);
  entry = BitmapEntry{};
}

lumet::SkBitmap* WfBitmapStorage::allocate(uint32_t id, uint16_t width, uint16_t height,
                                           const lumet::SkColorInfo& info) {
  if (info.colorType < 1 || info.colorType > 5) {
    PW_LOG_ERROR("%s failed with: unknown bitmap color type %d",
                 "lumet::SkBitmap* WfBitmapStorage::allocate(uint32_t, uint16_t, uint16_t, const "
                 "lumet::SkColorInfo&)",
                 static_cast<int>(info.colorType));
    return nullptr;
  }
  // Ids stay unique among used slots, so Lookup's first match is the only one.
  if (Lookup(id) != nullptr) {
    PW_LOG_ERROR("Failed to allocate bitmap with id %u; bitmap id already in use",
                 static_cast<unsigned>(id));
    return nullptr;
  }
  BitmapEntry* slot = nullptr;
  for (BitmapEntry& entry : entries_) {
    if (!entry.used) {
      slot = &entry;
      break;
    }
  }
  if (slot == nullptr) {
    PW_LOG_ERROR("Failed to allocate bitmap with id %u; emplace failed", static_cast<unsigned>(id));
    return nullptr;
  }
  const uint32_t format = lumet::NemaConversions::GetNemaTexFormat(info.colorType);
  const int32_t size = nema_texture_size(format, 0, width, height);
  // A size of zero or less skips the kit and leaves base_virt null, so it ends in the same failure
  // branch as an exhausted pool.
  nema_buffer_t buffer =
      size > 0 ? nema_buffer_create_pool(NEMA_MEM_POOL_FB, size) : nema_buffer_t{};
  // Computed ahead of the failure check because the log line derives bytes per pixel from it: a
  // stride of 960 at width 480 prints 2.
  const int32_t stride = nema_stride_size(format, 0, width);
  if (buffer.base_virt == nullptr) {
    PW_LOG_ERROR("Bitmap alloc failed: size=%i, W=%hu, H=%hu, format=%u (byte per pixel=%i)",
                 static_cast<int>(size), width, height, static_cast<unsigned>(format),
                 width > 0 ? static_cast<int>(stride / width) : 0);
    return nullptr;
  }
  // Nothing in the table changes until the buffer exists, so a failed call leaves the slot free.
  slot->used = true;
  slot->id = id;
  slot->buffer = buffer;
  slot->bitmap = lumet::SkBitmap(buffer.base_virt, static_cast<uint32_t>(stride), width, height,
                                 info.colorType, info.alphaType, id);
  ++count_;
  // Points into the fixed array, so it stays put while other bitmaps come and go, until this one
  // is released or the storage is reset.
  return &slot->bitmap;
}

void WfBitmapStorage::release(const lumet::SkBitmap* bitmap) {
  if (bitmap == nullptr) return;
  BitmapEntry* entry = Lookup(bitmap->id);
  if (entry == nullptr) {
    PW_LOG_ERROR("Failed to release bitmap with id %u; bitmap id not found",
                 static_cast<unsigned>(bitmap->id));
    return;
  }
  // `bitmap` may point into this very entry, so its fields must not be read after this call.
  Free(*entry);
  --count_;
}

lumet::SkBitmap* WfBitmapStorage::find(uint32_t id) {
  BitmapEntry* entry = Lookup(id);
  return entry != nullptr ? &entry->bitmap : nullptr;
}

void WfBitmapStorage::reset() {
  for (BitmapEntry& entry : entries_) {
    if (entry.used) Free(entry);
  }
  count_ = 0;
}

}  // namespace vek::graphics::apollo5
