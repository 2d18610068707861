#pragma once

// ROM volumes: read-only images of prebuilt cache files that the low-power
// engine addresses by volume (0-3) and file number. An image is an array of
// 104-byte little-endian records: a header record (build time, version tag
// 0x20000068, record count) followed by file records sorted by the hash of
// their names. Images come from outside: every count, offset and length in
// one is checked against the image before it is used.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define ROMFS_VERSION_TAG 0x20000068u

// Record size, slots, and the field offsets of a record.
enum {
  kRomRecordSize = 104,
  kRomVolumeSlots = 4,
  kRomVolumeNone = (int)0x80000000,
  kRomHashOffset = 8,         // header: build time (s); file: name hash
  kRomDescriptorOffset = 12,  // header: version tag; file: -index
  kRomCountOffset = 20,       // header: record count (i16)
  kRomLengthOffset = 80,      // file: data length
  kRomLocationOffset = 96,    // file: 1 = data follows, other = address
};

// A volume: the image and its size in bytes.
typedef struct romfs_volume {
  const uint8_t* image;
  uint32_t size;
} romfs_volume;

typedef struct romfs_context {
  gluecontext* ctx;
  romfs_volume volumes[kRomVolumeSlots];
} romfs_context;

romfs_context* create_romfs_context(gluecontext* ctx);
void delete_romfs_context(romfs_context* romfs);
// Installs (or, with a null volume, clears) one slot after checking the
// whole image.
int set_rom_files(romfs_context* romfs, int index, const romfs_volume* volume);
int set_romfs_volumes(romfs_context* romfs, int count, const romfs_volume* volumes);
int has_romfs_volume(romfs_context* romfs, int index);
const romfs_volume* get_romfs_volume(romfs_context* romfs, int index);
int get_rom_volumes_count(romfs_context* romfs);
int get_rom_files_count(romfs_context* romfs, int index);
int get_free_romfs_volume_index(romfs_context* romfs, int* out_index);
const uint8_t* get_rom_file(romfs_context* romfs, int index, int number);
// The file record whose name hashes like `name`; null when absent.
const uint8_t* find_rom_file(const romfs_volume* volume, const char* name, int length);
const uint8_t* find_rom_file_from_all_volumes(romfs_context* romfs, const char* name, int* out_index);
int get_romfs_volume_number(romfs_context* romfs, const uint8_t* record);
int get_romfs_volume_timestamp(romfs_context* romfs, int index, int64_t* out_ms);
const uint8_t* get_romfs_file_buffer(const uint8_t* record);
uint32_t get_romfs_file_length(const uint8_t* record);
int32_t get_romfs_file_descriptor(const uint8_t* record);

#ifdef __cplusplus
}
#endif
