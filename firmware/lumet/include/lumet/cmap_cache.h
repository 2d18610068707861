/*
 * Keeps the latest character-to-glyph results so that repeated lookups can skip the font. lookup
 * scans linearly from the oldest record and returns a pointer into the ring, valid only until
 * addEntry reuses that slot; on a miss it returns null.
 */
#pragma once

// Recent character-to-glyph lookups in a ring; the oldest record is
// overwritten once all slots are used.

#include <stdint.h>

namespace lumet {

template <unsigned kSlots>
class CMapCacheImpl {
 public:
  struct Id {
    uint32_t typefaceId;
    uint32_t character;
  };
  struct Record {
    uint32_t typefaceId;
    uint32_t character;
    uint32_t glyph;
  };

  const Record* lookup(const Id& id) const {
    for (unsigned i = 0; i < count_; ++i) {
      const Record& r = records_[(head_ + i) % kSlots];
      if (r.typefaceId == id.typefaceId && r.character == id.character) return &r;
    }
    return nullptr;
  }
  void addEntry(const Id& id, uint32_t glyph) {
    records_[tail_] = Record{id.typefaceId, id.character, glyph};
    tail_ = (tail_ + 1) % kSlots;
    // When full, the slot just written was the oldest, so head moves on to the next oldest and the
    // count stays.
    if (count_ == kSlots) {
      head_ = (head_ + 1) % kSlots;
    } else {
      ++count_;
    }
  }
  void clear() { head_ = tail_ = count_ = 0; }
  unsigned count() const { return count_; }

 private:
  Record records_[kSlots] = {};
  unsigned head_ = 0, tail_ = 0, count_ = 0;
};

using CMapCache = CMapCacheImpl<256u>;

namespace CMapCacheProvider {
CMapCache& get();
}  // namespace CMapCacheProvider

}  // namespace lumet
