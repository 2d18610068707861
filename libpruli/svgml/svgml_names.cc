// Interned names of a view: lookup by text (a hash index once there are
// many names, else a scan of the entries), text by id (a direct index),
// adding, validating, compacting and counting.
#include "svgml/svgml_names.h"

#include <string.h>

#include "prulilib/prulilib.h"
#include "svgml/svgml_internal.h"

using namespace svgml_detail;

namespace {

constexpr uint32_t kSearchStart = 4;  // past the fixed entries "" and ""
constexpr uint32_t kRamGrowthLimit = 16 * kSvgmlBlockSize;

// One decoded entry of a part.
struct Entry {
  uint32_t position;  // of the length byte
  uint32_t length;
  const uint8_t* text;
};

bool IsSelector(uint8_t c) { return c == '.' || c == '#'; }

// Decodes the length at `position`; false when the bytes there are not a
// whole entry inside the part. `malformed` is set for a byte that cannot
// start a length.
inline __attribute__((always_inline)) bool DecodeEntry(const uint8_t* part, uint32_t size, uint32_t position,
                                                       Entry* out, bool* malformed) {
  *malformed = false;
  if (position >= size) return false;
  uint8_t first = part[position];
  if ((first & 0x80) == 0) {
    *malformed = true;
    return false;
  }
  uint32_t length;
  uint32_t header;
  if (first < 0xC0) {
    length = first & 0x3F;
    header = 1;
  } else {
    if (position + 1 >= size) return false;
    uint8_t second = part[position + 1];
    if ((second & 0x80) == 0) {
      *malformed = true;
      return false;
    }
    length = (static_cast<uint32_t>(first & 0x3F) << 7) | (second & 0x7F);
    header = 2;
  }
  // The text and its NUL must lie inside the part, and the NUL be there: an
  // entry without it would be found by a search but have no text by id.
  if (position + header + length >= size) return false;
  if (part[position + header + length] != 0) {
    *malformed = true;
    return false;
  }
  out->position = position;
  out->length = length;
  out->text = part + position + header;
  return true;
}

// Calls `visit(entry)` for each entry of the part from `start`; a visit that
// returns true stops the walk. Returns 22 for a malformed entry, else 0.
template <typename Visit>
int WalkPart(const uint8_t* part, uint32_t size, uint32_t start, Visit visit) {
  uint32_t position = start;
  while (position < size) {
    while (position < size && part[position] == 0) position++;  // padding and selector prefixes
    if (position >= size) break;
    // Ids are half positions: an entry starts at an even one, or no id
    // names it.
    if ((position & 1) != 0) return kPruliInvalid;
    Entry entry;
    bool malformed;
    if (!DecodeEntry(part, size, position, &entry, &malformed)) return malformed ? kPruliInvalid : 0;
    if (visit(entry)) return 0;
    position = static_cast<uint32_t>(entry.text - part) + entry.length + 1;
  }
  return 0;
}

// Searches one part; the id found (relative to the part's base) or 1.
uint16_t SearchPart(const uint8_t* part, uint32_t size, uint32_t start, uint32_t base, const char* text,
                    uint32_t length) {
  uint16_t found = SVGML_NAME_NONE;
  int result = WalkPart(part, size, start, [&](const Entry& entry) {
    if (entry.length == length && __builtin_memcmp(entry.text, text, length) == 0) {
      found = static_cast<uint16_t>((base + entry.position) / 2);
      return true;
    }
    if (entry.length == length + 1 && IsSelector(entry.text[0]) &&
        __builtin_memcmp(entry.text + 1, text, length) == 0 && entry.position >= 2) {
      found = static_cast<uint16_t>((base + entry.position - 2) / 2);
      return true;
    }
    return false;
  });
  if (result != 0) SVGML_FAIL_MSG(kPruliInvalid, "Malformed name buffer");
  return found;
}

// The text of an id, or null when the id does not name a whole entry.
const char* NameText(const svgml_name_buffer* names, uint16_t id) {
  uint32_t position = static_cast<uint32_t>(id) * 2;
  const uint8_t* part;
  uint32_t size;
  if (position < names->rom_size) {
    part = names->rom;
    size = names->rom_size;
  } else {
    position -= names->rom_size;
    part = names->ram;
    size = names->ram_used;
  }
  if (part == nullptr || position >= size) return nullptr;
  bool selector = false;
  if (part[position] == 0) {
    // Two zero bytes before a selector entry name its text without the
    // selector character.
    if (position + 2 >= size || part[position + 1] != 0) return nullptr;
    position += 2;
    selector = true;
  }
  Entry entry;
  bool malformed;
  if (!DecodeEntry(part, size, position, &entry, &malformed)) return nullptr;
  if (entry.text[entry.length] != 0) return nullptr;
  if (selector) {
    if (entry.length == 0 || !IsSelector(entry.text[0])) return nullptr;
    return reinterpret_cast<const char*>(entry.text + 1);
  }
  return reinterpret_cast<const char*>(entry.text);
}

// Counts the entries of a part; false for a malformed part.
uint32_t CountPart(const uint8_t* part, uint32_t size, uint32_t start) {
  uint32_t count = 0;
  if (part == nullptr) return 0;
  WalkPart(part, size, start, [&](const Entry&) {
    count++;
    return false;
  });
  return count;
}

// ----- the lookup index
//
// Kept in the RAM part's allocation, after its capacity: a header and an
// open-addressing table of name ids (0 empty). Every entry is listed under
// its text, and a "." or "#" entry also under its text without that
// character (the id of its two-zero prefix), as the scan finds them. A
// lookup returns the lowest matching id, which is the entry the scan would
// meet first. The index covers the read-only part it was built for and the
// RAM part up to `ram_indexed`; it moves with the RAM part when that grows,
// and is dropped when the RAM part is rebuilt and built again by the next
// name added.

// Names in the RAM part before an index pays off: a scan of a few entries
// for each name added costs as much as listing them once.
constexpr uint32_t kIndexThreshold = 4;
// A face names a few hundred elements: the first index takes them without
// being built again on the way (2 KB).
constexpr uint32_t kIndexMinSlots = 1024;

struct NameIndex {
  const uint8_t* rom;
  uint32_t rom_size;
  uint32_t ram_indexed;
  uint32_t slots;  // a power of two
  uint32_t keys;
  uint32_t malformed;  // 1: the read-only part, 2: the RAM part ended in a bad entry
  uint32_t inner_nul;  // an entry's text holds a NUL: its C text is shorter than its key
  uint32_t bare_keys;  // "." and "#" entries listed without that character: the other keys are the entries
};
constexpr uint32_t kIndexHeader = (sizeof(NameIndex) + 3) & ~3u;
constexpr uint32_t kRomMalformed = 1;
constexpr uint32_t kRamMalformed = 2;

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}
inline uint64_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, sizeof(v));
  return v;
}
// Nonzero when a byte of `v` is zero.
inline uint64_t ZeroByteOf(uint64_t v) { return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull; }

constexpr uint64_t kHashMultiplier = 0x9E3779B97F4A7C15ull;

// HashKey's word for a text of more than eight bytes, eight bytes a step
// (the last step overlapping the one before).
__attribute__((noinline)) uint64_t LongWord(const uint8_t* text, uint32_t length, uint64_t* zero) {
  uint64_t h = 0;
  uint64_t z = 0;
  for (uint32_t i = 0; i + 8 < length; i += 8) {
    uint64_t w = Load64(text + i);
    z |= ZeroByteOf(w);
    h = (h ^ w) * kHashMultiplier;
    h ^= h >> 32;
  }
  uint64_t w = Load64(text + length - 8);
  *zero = z | ZeroByteOf(w);
  return h ^ w;
}

// The index's hash of a key's text, read eight bytes (names of up to eight
// bytes: two overlapping four-byte words, or three bytes) a step; `zero`
// is set nonzero when the text holds a NUL.
inline __attribute__((always_inline)) uint32_t HashKey(const uint8_t* text, uint32_t length, uint64_t* zero) {
  uint64_t v;
  uint64_t z;
  if (length >= 4) {
    if (length <= 8) {
      // No borrow leaves the low word unless it holds a zero byte itself.
      v = Load32(text) << 32 | Load32(text + length - 4);
      z = ZeroByteOf(v);
    } else {
      v = LongWord(text, length, &z);
    }
  } else if (length > 0) {
    // The first, middle and last bytes are all the bytes of a text of one
    // to three.
    v = text[0] | static_cast<uint64_t>(text[length >> 1]) << 8 | static_cast<uint64_t>(text[length - 1]) << 16;
    z = ZeroByteOf(v | 0xFFFFFFFFFF000000ull);
  } else {
    v = 0;
    z = 0;
  }
  *zero = z;
  uint64_t h = (v ^ (length * kHashMultiplier)) * 0xBF58476D1CE4E5B9ull;
  return static_cast<uint32_t>(h >> 32);
}

// A key's hash, and (from the same read) whether its text holds a NUL.
struct KeyHash {
  bool known;
  uint32_t hash;
  uint64_t zero;
};

uint32_t HashText(const uint8_t* text, uint32_t length) {
  uint64_t zero;
  return HashKey(text, length, &zero);
}

NameIndex* IndexOf(const svgml_name_buffer* names) {
  if (names->ram == nullptr || names->index_size < kIndexHeader) return nullptr;
  return reinterpret_cast<NameIndex*>(names->ram + names->ram_capacity);
}
uint16_t* Table(NameIndex* index) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(index) + kIndexHeader);
}

uint32_t RamStart(const svgml_name_buffer* names) { return names->rom_size == 0 ? kSearchStart : 0; }

// Lists `id` under a key of `hash` (HashText of the key's text).
void AddHashedKey(NameIndex* index, uint32_t hash, uint16_t id) {
  uint16_t* table = Table(index);
  uint32_t mask = index->slots - 1;
  uint32_t at = hash & mask;
  while (table[at] != 0) at = (at + 1) & mask;
  table[at] = id;
  index->keys++;
}

void AddKey(NameIndex* index, const uint8_t* text, uint32_t length, uint16_t id) {
  AddHashedKey(index, HashText(text, length), id);
}

// Lists the entries of a part from `start` up to `end`; false when a bad
// entry ended the walk.
bool IndexPart(NameIndex* index, const uint8_t* part, uint32_t end, uint32_t start, uint32_t base) {
  if (part == nullptr) return true;
  int result = WalkPart(part, end, start, [&](const Entry& entry) {
    if (index->keys * 2 + 2 > index->slots) return true;  // full: the caller builds a larger one
    uint64_t zero;
    uint32_t hash = HashKey(entry.text, entry.length, &zero);
    if (zero != 0) index->inner_nul = 1;
    AddHashedKey(index, hash, static_cast<uint16_t>((base + entry.position) / 2));
    if (entry.length >= 1 && IsSelector(entry.text[0]) && entry.position >= 2) {
      AddKey(index, entry.text + 1, entry.length - 1, static_cast<uint16_t>((base + entry.position - 2) / 2));
      index->bare_keys++;
    }
    return false;
  });
  return result == 0;
}

bool IndexCurrent(const svgml_name_buffer* names, NameIndex* index) {
  return index != nullptr && index->rom == names->rom && index->rom_size == names->rom_size &&
         index->ram_indexed <= names->ram_used;
}

// Whether the index covers the parts as they are: CatchUp would only say
// so.
inline bool IsCaughtUp(const svgml_name_buffer* names, const NameIndex* index) {
  return index->ram_indexed == names->ram_used && index->rom == names->rom && index->rom_size == names->rom_size;
}

// Brings the index up to the RAM part's end; false when it cannot be used.
bool CatchUp(const svgml_name_buffer* names, NameIndex* index) {
  if (!IndexCurrent(names, index)) return false;
  if (index->ram_indexed < names->ram_used && (index->malformed & kRamMalformed) == 0) {
    uint32_t from = index->ram_indexed < RamStart(names) ? RamStart(names) : index->ram_indexed;
    if (!IndexPart(index, names->ram, names->ram_used, from, names->rom_size)) index->malformed |= kRamMalformed;
    if (index->keys * 2 + 2 > index->slots) return false;
    index->ram_indexed = names->ram_used;
  }
  return true;
}

// The text and length an id names (the scan's view of its entry).
inline __attribute__((always_inline)) bool IdText(const svgml_name_buffer* names, uint16_t id, const uint8_t** out_text,
                                                  uint32_t* out_length) {
  uint32_t position = static_cast<uint32_t>(id) * 2;
  const uint8_t* part = names->rom;
  uint32_t size = names->rom_size;
  if (position >= names->rom_size) {
    position -= names->rom_size;
    part = names->ram;
    size = names->ram_used;
  }
  if (part == nullptr || position + 2 >= size) return false;
  bool stripped = part[position] == 0;
  if (stripped) position += 2;
  Entry entry;
  bool malformed;
  if (!DecodeEntry(part, size, position, &entry, &malformed)) return false;
  if (stripped) {
    if (entry.length == 0 || !IsSelector(entry.text[0])) return false;
    *out_text = entry.text + 1;
    *out_length = entry.length - 1;
  } else {
    *out_text = entry.text;
    *out_length = entry.length;
  }
  return true;
}

// The lowest id listed under the text, whose HashText is `hash`.
inline __attribute__((always_inline)) uint16_t Lookup(const svgml_name_buffer* names, NameIndex* index,
                                                      const char* text, uint32_t length, uint32_t hash) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  uint16_t* table = Table(index);
  uint32_t mask = index->slots - 1;
  uint16_t found = SVGML_NAME_NONE;
  for (uint32_t at = hash & mask; table[at] != 0; at = (at + 1) & mask) {
    const uint8_t* candidate;
    uint32_t size;
    if ((found == SVGML_NAME_NONE || table[at] < found) && IdText(names, table[at], &candidate, &size) &&
        size == length && __builtin_memcmp(candidate, bytes, length) == 0) {
      found = table[at];
    }
  }
  bool in_rom = found != SVGML_NAME_NONE && static_cast<uint32_t>(found) * 2 < names->rom_size;
  if ((index->malformed & kRomMalformed) != 0 && !in_rom) SVGML_FAIL_MSG(kPruliInvalid, "Malformed name buffer");
  if ((index->malformed & kRamMalformed) != 0 && found == SVGML_NAME_NONE) {
    SVGML_FAIL_MSG(kPruliInvalid, "Malformed name buffer");
  }
  return found;
}

// Builds the index (again) in the RAM part's allocation when the RAM part
// holds enough names; without memory the names are scanned as before.
// `known` is the entry count of both parts, taken from the full index a
// larger one replaces (it listed every entry up to the RAM part's end), or 0
// for counting them.
void BuildIndex(gluecontext* ctx, svgml_name_buffer* names, uint32_t known = 0) {
  if (names->ram == nullptr) return;
  uint32_t entries = known;
  if (known == 0) {
    entries = CountPart(names->ram, names->ram_used, RamStart(names));
    if (entries < kIndexThreshold) return;
    if (names->rom != nullptr && names->rom_size > kSearchStart)
      entries += CountPart(names->rom, names->rom_size, kSearchStart);
  }
  uint32_t slots = kIndexMinSlots;
  while (slots < entries * 4 + 8) slots *= 2;  // every entry may carry two keys
  uint32_t size = kIndexHeader + slots * static_cast<uint32_t>(sizeof(uint16_t));
  auto* ram = static_cast<uint8_t*>(
      glueReallocMemory(ctx, kSvgmlPoolElements, names->ram, static_cast<int>(names->ram_capacity + size)));
  if (ram == nullptr) {
    names->index_size = 0;  // the RAM part is left as it was
    return;
  }
  names->ram = ram;
  names->index_size = size;
  auto* index = reinterpret_cast<NameIndex*>(ram + names->ram_capacity);
  pruli_memset(index, 0, static_cast<int>(size));
  index->rom = names->rom;
  index->rom_size = names->rom_size;
  index->slots = slots;
  if (names->rom != nullptr && names->rom_size > kSearchStart &&
      !IndexPart(index, names->rom, names->rom_size, kSearchStart, 0)) {
    index->malformed |= kRomMalformed;
  }
  if (!IndexPart(index, names->ram, names->ram_used, RamStart(names), names->rom_size)) {
    index->malformed |= kRamMalformed;
  }
  index->ram_indexed = names->ram_used;
  // A walk from the start lists what the full index listed, unless the
  // parts were not as it left them: then it stops full, and they are
  // counted.
  if (known != 0 && index->keys * 2 + 2 > index->slots) BuildIndex(ctx, names);
}

void RefreshIndex(gluecontext* ctx, svgml_name_buffer* names) {
  NameIndex* index = IndexOf(names);
  if (index != nullptr && CatchUp(names, index)) return;
  BuildIndex(ctx, names);
}

// RefreshIndex after one entry (its text at `text`, its length byte at
// `position` of the RAM part) was added behind an index that covered the
// RAM part up to `before`: the entry's keys are added as a walk over it
// adds them, without decoding it again.
// `key` holds the text's hash when the lookup before it made one.
void IndexAdded(gluecontext* ctx, svgml_name_buffer* names, uint32_t before, uint32_t position, const uint8_t* text,
                uint32_t length, KeyHash key) {
  NameIndex* index;
  if (key.known) {
    // The lookup that made the hash found the index current for the parts
    // as they are (it was built with entries past the RAM part's start),
    // and an entry added since then moved it along with the RAM part: only
    // its end is asked again.
    index = reinterpret_cast<NameIndex*>(names->ram + names->ram_capacity);
    if (index->ram_indexed != before || (index->malformed & kRamMalformed) != 0 || index->keys * 2 + 2 > index->slots) {
      RefreshIndex(ctx, names);
      return;
    }
  } else {
    index = IndexOf(names);
    if (index == nullptr || !IndexCurrent(names, index) || index->ram_indexed != before || before < RamStart(names) ||
        (index->malformed & kRamMalformed) != 0 || index->keys * 2 + 2 > index->slots) {
      RefreshIndex(ctx, names);
      return;
    }
    key.hash = HashKey(text, length, &key.zero);
  }
  if (key.zero != 0) index->inner_nul = 1;
  AddHashedKey(index, key.hash, static_cast<uint16_t>((names->rom_size + position) / 2));
  if (length >= 1 && IsSelector(text[0]) && position >= 2) {
    AddKey(index, text + 1, length - 1, static_cast<uint16_t>((names->rom_size + position - 2) / 2));
    index->bare_keys++;
  }
  if (index->keys * 2 + 2 > index->slots) {
    BuildIndex(ctx, names, index->keys - index->bare_keys);
    return;
  }
  index->ram_indexed = names->ram_used;
}

void PrintStatistics(const svgml_name_buffer* names) {
  console_puts("Strings in the ROM name buffer:");
  if (names->rom != nullptr && names->rom_size > kSearchStart) {
    print_names_buffer(names->rom + kSearchStart, names->rom_size - kSearchStart);
  }
  console_puts("Strings in the RAM name buffer:");
  if (names->ram != nullptr) {
    uint32_t start = names->rom_size == 0 ? kSearchStart : 0;
    if (names->ram_used > start) print_names_buffer(names->ram + start, names->ram_used - start);
  }
  console_printf("%s %u", "Names in ROM size:", static_cast<unsigned>(names->rom_size));
  console_printf("%s %u", "Names in RAM size:", static_cast<unsigned>(names->ram_used));
  console_printf("%s %u", "Names total size:", static_cast<unsigned>(names->rom_size + names->ram_used));
}

uint16_t ScanFor(const svgml_name_buffer* names, const char* text, uint32_t n);

// find_svgml_name_n; `key` is set to the text's hash when the index made
// one on the way.
inline __attribute__((always_inline)) uint16_t FindName(const svgml_name_buffer* names, const char* text, int length,
                                                        KeyHash* key) {
  key->known = false;
  if (names == nullptr || text == nullptr || length < 0) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_NAME_NONE;
  }
  if (length == 0) return SVGML_NAME_EMPTY;
  if ((names->rom_size & 1) != 0) {
    SVGML_FAIL_MSG(kPruliInvalid, "Odd ROM name buffer size");
    return SVGML_NAME_NONE;
  }
  uint32_t n = static_cast<uint32_t>(length);
  NameIndex* index = IndexOf(names);
  if (index != nullptr && (IsCaughtUp(names, index) || CatchUp(names, index))) {
    key->hash = HashKey(reinterpret_cast<const uint8_t*>(text), n, &key->zero);
    key->known = true;
    return Lookup(names, index, text, n, key->hash);
  }
  return ScanFor(names, text, n);
}

// FindName without a usable index: the parts are scanned.
uint16_t ScanFor(const svgml_name_buffer* names, const char* text, uint32_t n) {
  if (names->rom_size > 0 && names->rom != nullptr) {
    uint16_t id = SearchPart(names->rom, names->rom_size, kSearchStart, 0, text, n);
    if (id != SVGML_NAME_NONE) return id;
    if (names->ram == nullptr) return SVGML_NAME_NONE;
    return SearchPart(names->ram, names->ram_used, 0, names->rom_size, text, n);
  }
  if (names->ram == nullptr) return SVGML_NAME_NONE;
  return SearchPart(names->ram, names->ram_used, kSearchStart, names->rom_size, text, n);
}

// The intern's first name: the RAM part's first block, with the fixed
// entries when no read-only part holds them; false without memory.
__attribute__((noinline)) bool StartRam(gluecontext* ctx, svgml_name_buffer* names) {
  auto* ram = static_cast<uint8_t*>(glueAllocMemory(ctx, kSvgmlPoolElements, kSvgmlBlockSize));
  if (ram == nullptr) {
    SVGML_FAIL(kPruliNoMemory);
    return false;
  }
  // Only the entries are read (up to `ram_used`), and each entry is
  // written whole with the byte after it: the rest is not cleared.
  names->ram = ram;
  names->ram_capacity = kSvgmlBlockSize;
  names->ram_used = 0;
  names->index_size = 0;
  if (names->rom_size == 0) {
    // "" (id 0), "" (id 1) and "*" (id 2), and the byte after them.
    static const uint8_t kFixed[] = {0x80, 0, 0x80, 0, 0x81, '*', 0, 0};
    pruli_memcpy(ram, kFixed, sizeof(kFixed));
    names->ram_used = sizeof(kFixed) - 1;
  }
  return true;
}

// A name the full buffer cannot take.
__attribute__((noinline)) void Refuse(svgml_name_buffer* names) {
  // The table prints with the first refusal only; every refusal counts.
  if (names->refused++ == 0) {
    PrintStatistics(names);
    char message[64];
    pruli_snprintf(message, sizeof(message), "Name buffer full (limit %d bytes)",
                   static_cast<int>(kSvgmlNameBufferLimit));
    SVGML_FAIL_MSG(kPruliNoMemory, message);
  }
}

// Grows the RAM part to hold `wanted` bytes; false without memory (the part
// is left as it was).
__attribute__((noinline)) bool GrowRam(gluecontext* ctx, svgml_name_buffer* names, uint32_t wanted) {
  uint32_t capacity = RoundToBlock(wanted);
  if (capacity > kRamGrowthLimit) capacity = kSvgmlNameBufferLimit;
  // The index sits after the capacity: it moves along behind the new
  // capacity (the ids it holds stay what they were).
  uint32_t index_size = names->index_size;
  auto* ram = static_cast<uint8_t*>(
      glueReallocMemory(ctx, kSvgmlPoolElements, names->ram, static_cast<int>(capacity + index_size)));
  if (ram == nullptr) {
    SVGML_FAIL(kPruliNoMemory);
    return false;
  }
  if (index_size != 0) memmove(ram + capacity, ram + names->ram_capacity, index_size);
  names->ram = ram;
  names->ram_capacity = capacity;
  return true;
}

}  // namespace

extern "C" {

uint16_t find_svgml_name_n(const svgml_name_buffer* names, const char* text, int length) {
  KeyHash key{false, 0, 0};
  return FindName(names, text, length, &key);
}

int is_absent_svgml_name_n(const svgml_name_buffer* names, const char* text, int length) {
  if (names == nullptr || text == nullptr || length <= 0 || (length == 1 && text[0] == '*')) return 0;
  if ((names->rom_size & 1) != 0) return 0;
  NameIndex* index = IndexOf(names);
  if (index == nullptr || !(IsCaughtUp(names, index) || CatchUp(names, index)) || index->malformed != 0 ||
      index->inner_nul != 0) {
    return 0;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(text);
  uint32_t n = static_cast<uint32_t>(length);
  uint16_t* table = Table(index);
  uint32_t mask = index->slots - 1;
  uint64_t zero;
  for (uint32_t at = HashKey(bytes, n, &zero) & mask; table[at] != 0; at = (at + 1) & mask) {
    const uint8_t* candidate;
    uint32_t size;
    if (IdText(names, table[at], &candidate, &size) && size == n && __builtin_memcmp(candidate, bytes, n) == 0)
      return 0;
  }
  return 1;
}

uint16_t find_svgml_name(svgml* view, const char* text) {
  if (!IsView(view) || text == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return SVGML_NAME_NONE;
  }
  return find_svgml_name_n(&view->record->names, text, pruli_strlen(text));
}

int is_existing_name(uint16_t id) { return id == SVGML_NAME_NONE ? 0 : 1; }

uint16_t svgml_name_buffer_intern(gluecontext* ctx, svgml_name_buffer* names, const char* text, int length) {
  if (names == nullptr || text == nullptr || length < 0 || length > kSvgmlNameMaxLength) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  KeyHash key{false, 0, 0};
  uint16_t found = FindName(names, text, length, &key);
  if (found != SVGML_NAME_NONE) return found;
  if (names->rom_size != 0 && names->rom_size < kSearchStart) {
    // A read-only part holds the fixed entries: without them a new name
    // would get the id of "" or of no name.
    SVGML_FAIL_MSG(kPruliInvalid, "Malformed name buffer");
    return 0;
  }
  if (names->ram == nullptr && !StartRam(ctx, names)) return 0;
  uint32_t n = static_cast<uint32_t>(length);
  uint32_t position = names->rom_size + names->ram_used;
  uint32_t padding = position & 1;
  uint32_t header = n < 64 ? 1 : 2;
  bool selector = IsSelector(static_cast<uint8_t>(text[0]));
  uint32_t prefix = (padding == 0 && selector) ? 2 : 0;
  uint32_t needed = padding + header + n + 1;
  if (position + needed + 2 >= kSvgmlNameBufferLimit) {
    Refuse(names);
    return 0;
  }
  uint32_t wanted = names->ram_used + needed + 2;
  if (names->ram_capacity < wanted && !GrowRam(ctx, names, wanted)) return 0;
  uint8_t* out = names->ram + names->ram_used;
  uint32_t at = 0;
  if (padding != 0) out[at++] = 0;
  for (uint32_t i = 0; i < prefix; i++) out[at++] = 0;
  uint32_t length_position = position + at;
  if (header == 1) {
    out[at++] = static_cast<uint8_t>(0x80 | n);
  } else {
    out[at++] = static_cast<uint8_t>(0xC0 | (n >> 7));
    out[at++] = static_cast<uint8_t>(0x80 | (n & 0x7F));
  }
  memcpy(out + at, text, n);
  uint32_t before = names->ram_used;
  const uint8_t* added = out + at;
  at += n;
  out[at++] = 0;
  // The byte after the entry is cleared too: the part is copied out to an
  // even length (it lies inside the room reserved above).
  out[at] = 0;
  names->ram_used += at;
  IndexAdded(ctx, names, before, length_position - names->rom_size, added, n, key);
  return static_cast<uint16_t>(length_position / 2);
}

uint16_t create_svgml_name_n(svgml* view, const char* text, int length) {
  if (!IsView(view) || text == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  if ((view->load_flags & SVGML_LOAD_READ_ONLY) != 0 && (view->state_flags & SVGML_STATE_READING) == 0) {
    SVGML_FAIL_MSG(kPruliInvalid, "Names cannot be added to a read-only view");
    return 0;
  }
  return svgml_name_buffer_intern(view->ctx, &view->record->names, text, length);
}

uint16_t create_svgml_name(svgml* view, const char* text) {
  if (text == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  return create_svgml_name_n(view, text, pruli_strlen(text));
}

const char* get_name_buffer_string(const svgml_name_buffer* names, uint16_t id) {
  if (names == nullptr) {
    SVGML_FAIL(kPruliInvalid);
    return "";
  }
  if (id == SVGML_NAME_EMPTY || id == SVGML_NAME_NONE) return "";
  const char* text = NameText(names, id);
  if (text == nullptr) {
    SVGML_FAIL_MSG(kPruliInvalid, "Invalid name id");
    return "";
  }
  return text;
}

const char* get_svgml_name(svgml* view, uint16_t id) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return "";
  }
  return get_name_buffer_string(&view->record->names, id);
}

int validate_svgml_name(svgml* view, uint16_t id) {
  if (!IsView(view)) {
    SVGML_FAIL(kPruliInvalid);
    return 0;
  }
  if (id == SVGML_NAME_EMPTY || id == SVGML_NAME_NONE) return 1;
  return NameText(&view->record->names, id) != nullptr ? 1 : 0;
}

int compact_svgml_name_buffer(gluecontext* ctx, svgml_name_buffer* names) {
  if (names == nullptr) return SVGML_FAIL(kPruliInvalid);
  if (names->ram == nullptr) return names->ram_used == 0 ? 0 : SVGML_FAIL(kPruliInvalid);
  uint32_t size = names->ram_used < 4 ? 4 : names->ram_used;
  if (size == names->ram_capacity && names->index_size == 0) return 0;
  auto* ram = static_cast<uint8_t*>(glueReallocMemory(ctx, kSvgmlPoolElements, names->ram, static_cast<int>(size)));
  if (ram == nullptr) return SVGML_FAIL(kPruliNoMemory);
  names->ram = ram;
  names->ram_capacity = size;
  names->index_size = 0;  // a compacted part is scanned
  return 0;
}

int count_name_buffer_statistics(svgml* view, svgml_name_statistics* out) {
  if (!IsView(view) || out == nullptr) return SVGML_FAIL(kPruliInvalid);
  const svgml_name_buffer* names = &view->record->names;
  out->rom_names = CountPart(names->rom, names->rom_size, kSearchStart);
  out->rom_size = names->rom_size;
  out->ram_names = CountPart(names->ram, names->ram_used, 0);
  out->ram_capacity = names->ram_capacity;
  out->ram_used = names->ram_used;
  return 0;
}

int print_names_buffer(const uint8_t* part, uint32_t size) {
  if (part == nullptr) return 0;
  int number = 1;
  uint32_t walked = 0;
  WalkPart(part, size, 0, [&](const Entry& entry) {
    console_printf("%d: [%u] %s", number++, static_cast<unsigned>(entry.length),
                   reinterpret_cast<const char*>(entry.text));
    walked = static_cast<uint32_t>(entry.text - part) + entry.length + 1;
    return false;
  });
  return static_cast<int>(walked);
}

int init_debug_helper(void) { return 0; }

}  // extern "C"
