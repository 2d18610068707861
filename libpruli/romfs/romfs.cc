// ROM volumes.
#include "romfs/romfs.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "libc/pruli_string.h"
#include "log/log.h"
#include "prulilib/prulilib.h"

extern "C" void romfs_function(void) {}

namespace {

// Building the value byte by byte works at any alignment and on any host byte order. Each byte is
// widened to unsigned first, because shifting a top byte of 0x80 or more as int would reach the
// sign bit.
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

// Tag and Count read a header without checking bounds, so the caller must know that the image
// holds at least one record.
uint32_t Tag(const uint8_t* header) { return U32(header + kRomDescriptorOffset); }
int Count(const uint8_t* header) { return I16(header + kRomCountOffset); }

void PrintVolume(int index, const uint8_t* header) {
  struct tm t;
  pruli_gmtime_r(static_cast<int32_t>(U32(header + kRomHashOffset)), &t);
  console_printf("PRULI: set_rom_files %d: %d:/%s/%02d.%02d.%d/%02d:%02d:%02d", index, index, "ROMFILES", t.tm_mday,
                 t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
}

// Where a file record's data lies inside the image; false when it does not.
bool DataInImage(const romfs_volume& volume, uint32_t record_offset, uint32_t* data_offset) {
  // The caller must already have checked that the record itself lies inside the image.
  const uint8_t* record = volume.image + record_offset;
  uint32_t length = U32(record + kRomLengthOffset);
  uint32_t location = U32(record + kRomLocationOffset);
  uint64_t start;
  if (location == 0) {
    *data_offset = 0;
    return true;  // no data
  }
  if (location == 1) {
    // Data follows its record directly: a record at offset 104 has its data at 208.
    start = static_cast<uint64_t>(record_offset) + kRomRecordSize;
  } else {
    // An absolute address: only one inside this image is accepted.
    uintptr_t base = reinterpret_cast<uintptr_t>(volume.image);
    // Locations are 32 bits wide, so an image mapped above 4 GiB accepts no absolute address.
    if (location < base) return false;
    start = location - base;
  }
  // The sum is 64-bit so that a huge length cannot wrap: 208 + 0xFFFFFFF0 would be 192 in 32 bits
  // and pass. Data ending exactly at the image's end is accepted.
  if (start + length > volume.size) return false;
  *data_offset = static_cast<uint32_t>(start);
  return true;
}

// Checks every count, offset and length of an image against its size.
// Returns the record count (0 for an empty volume) or -1 for a bad image.
int CheckImage(const romfs_volume& volume) {
  if (volume.image == nullptr || volume.size < kRomRecordSize) return -1;
  int count = Count(volume.image);
  if (count <= 0) return 0;
  if (static_cast<uint64_t>(count) * kRomRecordSize > volume.size) return -1;
  // Record 0 is the header, so file records start at 1.
  for (int i = 1; i < count; ++i) {
    uint32_t offset = static_cast<uint32_t>(i) * kRomRecordSize;
    // get_romfs_volume_number relies on this numbering to step from a record back to its header.
    if (I32(volume.image + offset + kRomDescriptorOffset) != -i) return -1;
    uint32_t data;
    if (!DataInImage(volume, offset, &data)) return -1;
  }
  return count;
}

// A slot is in use exactly when its image pointer is set. A null context counts as having no
// volumes.
bool ValidSlot(const romfs_context* romfs, int index) {
  return romfs != nullptr && index >= 0 && index < kRomVolumeSlots && romfs->volumes[index].image != nullptr;
}

}  // namespace

extern "C" {

romfs_context* create_romfs_context(gluecontext* ctx) {
  auto* romfs = glue_new_record<romfs_context>(ctx);
  if (romfs == nullptr) return nullptr;
  romfs->ctx = ctx;
  return romfs;
}

void delete_romfs_context(romfs_context* romfs) {
  if (romfs == nullptr) return;
  gluecontext* ctx = romfs->ctx;
  // Detach before freeing, so that ctx keeps no pointer to the released record. Another context
  // registered there is left alone.
  if (glueGetRomfsContext(ctx) == romfs) glueSetRomfsContext(ctx, nullptr);
  glueFreeMemory(ctx, romfs);
}

// Checks run from cheap to thorough and the slot is written last, so a rejected volume leaves the
// slot's earlier contents in place.
int set_rom_files(romfs_context* romfs, int index, const romfs_volume* volume) {
  if (romfs == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (volume == nullptr || volume->image == nullptr) {
    if (index < 0 || index >= kRomVolumeSlots) return kPruliNoSuchVolume;
    romfs->volumes[index] = romfs_volume{nullptr, 0};
    console_printf("PRULI: set_rom_files %d: (null)", index);
    return 0;
  }
  // Must precede the tag and time reads below, which need a complete header.
  if (volume->size < kRomRecordSize) {
    return PRULI_FATAL(kPruliInvalid, "ROM volume shorter than its header", nullptr, nullptr);
  }
  uint32_t tag = Tag(volume->image);
  if (tag != 0 && tag != ROMFS_VERSION_TAG) {
    struct tm t;
    pruli_gmtime_r(static_cast<int32_t>(U32(volume->image + kRomHashOffset)), &t);
    console_printf("PRULI: set_rom_files: ROMFS version: %X (should be %X), %d:/%s/%02d.%02d.%d/%02d:%02d:%02d",
                   static_cast<unsigned>(tag), static_cast<unsigned>(ROMFS_VERSION_TAG), index, "ROMFILES", t.tm_mday,
                   t.tm_mon + 1, t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return PRULI_REPORT(kPruliInvalid);
  }
  if (index < 0 || index >= kRomVolumeSlots) return kPruliNoSuchVolume;
  // A zero tag or a count of zero or less means an empty volume: it clears the slot and succeeds.
  if (tag == 0 || Count(volume->image) <= 0) {
    romfs->volumes[index] = romfs_volume{nullptr, 0};
    console_printf("PRULI: set_rom_files %d: (null)", index);
    return 0;
  }
  if (CheckImage(*volume) < 0) return PRULI_FATAL(kPruliInvalid, "ROM volume out of bounds", nullptr, nullptr);
  // Copies only the pointer and size. The image must stay valid and unchanged for as long as it is
  // installed, and so must records handed out from it.
  romfs->volumes[index] = *volume;
  PrintVolume(index, volume->image);
  return 0;
}

// Slots are set in order, and the first failure stops the loop without undoing earlier ones. With
// a count of 6, slots 0 to 3 are processed and then kPruliNoSuchVolume is returned. A null array
// clears the slots.
int set_romfs_volumes(romfs_context* romfs, int count, const romfs_volume* volumes) {
  if (romfs == nullptr || count < 0) return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < count; ++i) {
    if (i >= kRomVolumeSlots) return kPruliNoSuchVolume;
    int result = set_rom_files(romfs, i, volumes != nullptr ? &volumes[i] : nullptr);
    if (result != 0) return result;
  }
  return 0;
}

int has_romfs_volume(romfs_context* romfs, int index) { return ValidSlot(romfs, index) ? 1 : 0; }

// The result points into the context's own slot, so a later set_rom_files on that index changes
// what it shows. An empty slot gives null silently, while a wrong tag is also reported.
const romfs_volume* get_romfs_volume(romfs_context* romfs, int index) {
  if (!ValidSlot(romfs, index)) return nullptr;
  const romfs_volume* volume = &romfs->volumes[index];
  if (Tag(volume->image) != ROMFS_VERSION_TAG) {
    PRULI_REPORT(kPruliBadNumber);
    return nullptr;
  }
  return volume;
}

int get_rom_volumes_count(romfs_context* romfs) {
  int n = 0;
  for (int i = 0; i < kRomVolumeSlots; ++i) {
    if (ValidSlot(romfs, i) && Tag(romfs->volumes[i].image) == ROMFS_VERSION_TAG) ++n;
  }
  return n;
}

int get_rom_files_count(romfs_context* romfs, int index) {
  if (!ValidSlot(romfs, index)) return 0;
  // The header is included: a volume with one file gives 2.
  return Count(romfs->volumes[index].image);
}

int get_free_romfs_volume_index(romfs_context* romfs, int* out_index) {
  if (romfs == nullptr || out_index == nullptr) return PRULI_REPORT(kPruliInvalid);
  for (int i = 0; i < kRomVolumeSlots; ++i) {
    if (romfs->volumes[i].image == nullptr) {
      *out_index = i;
      return 0;
    }
  }
  return kPruliTooLarge;
}

// Number 0 yields the header record, and files start at 1.
const uint8_t* get_rom_file(romfs_context* romfs, int index, int number) {
  const romfs_volume* volume = get_romfs_volume(romfs, index);
  if (volume == nullptr) return nullptr;
  if (number < 0 || number >= Count(volume->image)) {
    PRULI_REPORT(kPruliBadNumber);
    return nullptr;
  }
  return volume->image + static_cast<uint32_t>(number) * kRomRecordSize;
}

// Binary search over the file records, which must be in ascending order of their hash taken as a
// signed number. With count 5 it tries record 2 first, then 3 or 1.
const uint8_t* find_rom_file(const romfs_volume* volume, const char* name, int length) {
  if (volume == nullptr || name == nullptr || length < 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  if (volume->image == nullptr || volume->size < kRomRecordSize) return nullptr;
  int count = Count(volume->image);
  // Repeated here because a caller may pass a volume that never went through set_rom_files. A
  // count of 1 is a header with no files.
  if (count <= 1 || static_cast<uint64_t>(count) * kRomRecordSize > volume->size) return nullptr;
  // Signed to match the sort order: 0x80000000 comes before 0.
  int32_t hash = static_cast<int32_t>(pruli_hash(name, length));
  int low = 1;
  int high = count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    uint32_t offset = static_cast<uint32_t>(mid) * kRomRecordSize;
    const uint8_t* record = volume->image + offset;
    int32_t record_hash = I32(record + kRomHashOffset);
    if (record_hash == hash) {
      uint32_t data;
      // A record without data is treated as an absent file.
      if (U32(record + kRomLocationOffset) == 0) return nullptr;
      if (I32(record + kRomDescriptorOffset) != -mid || !DataInImage(*volume, offset, &data)) {
        PRULI_FATAL(kPruliBadNumber, "ROM record out of bounds", name, nullptr);
        return nullptr;
      }
      return record;
    }
    if (record_hash < hash) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return nullptr;
}

// The lowest slot holding the name wins. When nothing is found, out_index is left untouched.
const uint8_t* find_rom_file_from_all_volumes(romfs_context* romfs, const char* name, int* out_index) {
  if (romfs == nullptr || name == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  int length = pruli_strlen(name);
  for (int i = 0; i < kRomVolumeSlots; ++i) {
    if (!ValidSlot(romfs, i)) continue;
    const uint8_t* record = find_rom_file(&romfs->volumes[i], name, length);
    if (record != nullptr) {
      if (out_index != nullptr) *out_index = i;
      return record;
    }
  }
  return nullptr;
}

// Uses the negative index stored in the record to find its header: descriptor -3 means the image
// starts 3 * 104 = 312 bytes earlier. The volume whose base lies exactly there owns the record.
int get_romfs_volume_number(romfs_context* romfs, const uint8_t* record) {
  if (romfs == nullptr || record == nullptr) return kRomVolumeNone;
  int32_t descriptor = I32(record + kRomDescriptorOffset);
  if (descriptor >= 0) return kRomVolumeNone;
  uintptr_t address = reinterpret_cast<uintptr_t>(record);
  // Widened before negating, since -INT32_MIN does not fit in 32 bits.
  uint64_t back = static_cast<uint64_t>(-static_cast<int64_t>(descriptor)) * kRomRecordSize;
  for (int i = 0; i < kRomVolumeSlots; ++i) {
    if (!ValidSlot(romfs, i)) continue;
    uintptr_t base = reinterpret_cast<uintptr_t>(romfs->volumes[i].image);
    uint64_t end = base + static_cast<uint64_t>(Count(romfs->volumes[i].image)) * kRomRecordSize;
    if (address >= base && address < end && address - base == back) return i;
  }
  return kRomVolumeNone;
}

int get_romfs_volume_timestamp(romfs_context* romfs, int index, int64_t* out_ms) {
  if (romfs == nullptr || out_ms == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (!ValidSlot(romfs, index)) return kPruliNoSuchVolume;
  *out_ms = static_cast<int64_t>(U32(romfs->volumes[index].image + kRomHashOffset)) * 1000;
  return 0;
}

// The location is followed without a bounds check, so the record must be a file record from an
// image that has passed CheckImage or from find_rom_file. Null means there is no data.
const uint8_t* get_romfs_file_buffer(const uint8_t* record) {
  if (record == nullptr) return nullptr;
  uint32_t location = U32(record + kRomLocationOffset);
  if (location == 0) return nullptr;
  if (location == 1) return record + kRomRecordSize;
  return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(location));
}

uint32_t get_romfs_file_length(const uint8_t* record) { return record != nullptr ? U32(record + kRomLengthOffset) : 0; }

int32_t get_romfs_file_descriptor(const uint8_t* record) {
  return record != nullptr ? I32(record + kRomDescriptorOffset) : 0;
}

}  // extern "C"
