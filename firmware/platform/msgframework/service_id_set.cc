/*
 * Implements the set's bit operations, with lookups built on one masked bit scan.
 */
#include "vek/msgframework/service_id_set.h"

namespace vek::msgframework {

bool ServiceIdSet::Add(ServiceId id) {
  if (!Valid(id)) return false;
  const unsigned index = id - 1u;
  const uint32_t bit = 1u << (index % 32);
  const bool was = (words_[index / 32] & bit) != 0;
  words_[index / 32] |= bit;
  return was;
}

bool ServiceIdSet::Remove(ServiceId id) {
  if (!Valid(id)) return false;
  const unsigned index = id - 1u;
  const uint32_t bit = 1u << (index % 32);
  const bool was = (words_[index / 32] & bit) != 0;
  words_[index / 32] &= ~bit;
  return was;
}

ServiceId ServiceIdSet::Next(ServiceId id) const {
  if (!Valid(id)) return kServiceIdCount;
  const unsigned index = id;  // bit index of the id after `id`
  // Next(32) starts at word 1, bit 0, which is id 33.
  return Find(index / 32, index % 32);
}

ServiceId ServiceIdSet::Find(unsigned word, unsigned bit) const {
  for (unsigned w = word; w < 2; ++w) {
    uint32_t bits = words_[w];
    // Clears the bits below the start in the first word only; bit 3 gives the mask ~7. Shifting by
    // 32 would be undefined, hence the guard.
    if (w == word) bits &= bit >= 32 ? 0u : ~((1u << bit) - 1u);
    if (bits != 0) {
      return static_cast<ServiceId>(__builtin_ctz(bits) + 32 * w + 1);
    }
  }
  // Equals the value end() holds, which stops iteration.
  return kServiceIdCount;
}

}  // namespace vek::msgframework
