#pragma once

// A key-value store in a flash partition, for small records that change
// rarely (provisioning, settings).
//
// Each write appends an entry to a sector; the newest entry of a key holds
// its value, and a deleted key leaves a tombstone entry. An entry is, in
// this order and little-endian:
//
//   offset  size  field
//   0       4     magic (the store's EntryFormat)
//   4       4     checksum state (unused bytes 0)
//   8       1     alignment units: entry alignment / 16 - 1
//   9       1     key length (1-63)
//   10      2     value size (0xFFFF: tombstone, no value)
//   12      4     transaction id (grows with every write)
//   16      -     key, then value, then zeros up to the entry alignment
//
// The checksum covers bytes 8-15, the key and the value. The entry
// alignment is the partition's write alignment, at least 16 bytes.
//
// Init scans every sector. A sector is writable after its last valid entry
// when the rest of it reads erased; a bad magic, a malformed header, a
// checksum mismatch or unerased bytes after the last entry make the sector
// corrupt: its valid entries before the damage stay readable, nothing more
// is written to it, and recovery (per Options) relocates those entries and
// erases it. Reads never leave the partition: every length read comes from
// a header checked against the sector it lies in.
//
// One sector is kept empty so that garbage collection can always relocate
// the live entries of another one. Not thread-safe: callers serialise.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "pw_kvs/checksum.h"
#include "pw_kvs/flash_memory.h"
#include "pw_kvs/format.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_status/status_with_size.h"

namespace pw::kvs {

// How much a write that finds no room may garbage-collect.
enum class GarbageCollectOnWrite {
  kDisabled,
  kOneSector,
  kAsManyAsNeeded,
};

// When damage found by Init or a read is repaired.
enum class ErrorRecovery {
  kImmediate,  // at once
  kLazy,       // at the next write or maintenance
  kManual,     // only by FullMaintenance
};

struct Options {
  GarbageCollectOnWrite gc_on_write = GarbageCollectOnWrite::kOneSector;
  ErrorRecovery recovery = ErrorRecovery::kLazy;
  // Check an entry's checksum before returning its value.
  bool verify_on_read = true;
  // Read an entry back after writing it and check its checksum.
  bool verify_on_write = true;
};

class KeyValueStore {
 public:
  static constexpr size_t kEntryHeaderBytes = 16;
  static constexpr size_t kMaxKeyLength = 63;
  static constexpr uint16_t kTombstoneValueSize = 0xFFFF;

  struct StorageStats {
    size_t writable_bytes = 0;
    size_t in_use_bytes = 0;
    size_t reclaimable_bytes = 0;
    size_t sector_erase_count = 0;
    size_t corrupt_sectors_recovered = 0;
  };

  KeyValueStore(const KeyValueStore&) = delete;
  KeyValueStore& operator=(const KeyValueStore&) = delete;

  // Scans the partition. OK when it is sound; DATA_LOSS when damage was
  // found (repaired or not, per Options); the store works in both cases.
  // FAILED_PRECONDITION when the partition does not suit the store.
  Status Init();
  bool initialized() const { return initialized_; }

  // Copies the value of `key` from `offset_bytes` on into `value`: OK with
  // the size copied; RESOURCE_EXHAUSTED (with the size copied) when the
  // buffer is too small; NOT_FOUND for an absent or deleted key; DATA_LOSS
  // when the entry fails its checksum.
  StatusWithSize Get(std::string_view key, span<std::byte> value, size_t offset_bytes = 0) const;

  // Reads a value of exactly sizeof(T) bytes: INVALID_ARGUMENT when the
  // stored value has another size.
  template <typename T,
            typename = std::enable_if_t<std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>>>
  Status Get(std::string_view key, T* value) const {
    return FixedSizeGet(key, value, sizeof(T));
  }

  // Stores `value` under `key` (1-63 bytes): INVALID_ARGUMENT for a bad key
  // or a value that does not fit a sector; RESOURCE_EXHAUSTED when no room
  // is left after garbage collection; DATA_LOSS when the written entry does
  // not read back.
  Status Put(std::string_view key, span<const std::byte> value);
  template <typename T,
            typename = std::enable_if_t<std::is_trivially_copyable_v<T> && !std::is_pointer_v<T>>>
  Status Put(std::string_view key, const T& value) {
    return Put(key, span(reinterpret_cast<const std::byte*>(&value), sizeof(T)));
  }

  // Writes a tombstone: NOT_FOUND when the key holds no value.
  Status Delete(std::string_view key);

  // The size of the value of `key` (NOT_FOUND as Get).
  StatusWithSize ValueSize(std::string_view key) const;

  // Repairs damage and garbage-collects every sector with reclaimable bytes.
  Status FullMaintenance();
  // Repairs damage and garbage-collects one sector.
  Status PartialMaintenance();

  // Keys holding a value.
  size_t size() const;
  bool empty() const { return size() == 0; }
  size_t max_size() const { return descriptors_.size(); }
  bool error_detected() const { return error_detected_; }
  StorageStats GetStorageStats() const;

 protected:
  struct KeyDescriptor {
    uint32_t key_hash;
    uint32_t transaction_id;
    uint32_t address;
    uint16_t entry_bytes;
    bool deleted;
  };
  struct SectorDescriptor {
    uint32_t written_bytes;  // entries (valid or not) from the sector's start
    uint32_t valid_bytes;    // bytes of the entries descriptors point at
    bool corrupt;
  };

  KeyValueStore(FlashPartition* partition, span<const EntryFormat> formats, const Options& options,
                span<KeyDescriptor> descriptors, span<SectorDescriptor> sectors);

 private:
  struct Header {
    uint32_t magic;
    uint8_t checksum[4];
    uint8_t alignment_units;
    uint8_t key_length;
    uint16_t value_size;
    uint32_t transaction_id;
  };

  Status FixedSizeGet(std::string_view key, void* value, size_t size_bytes) const;
  size_t EntryBytes(size_t key_length, size_t value_size) const;
  // The header at `address` when it is well-formed for a sector ending at
  // `sector_end`.
  Status ReadHeader(uint32_t address, uint32_t sector_end, Header& header) const;
  // Checks the checksum of the entry at `address`.
  Status VerifyEntry(uint32_t address, const Header& header) const;
  bool KeyMatches(uint32_t address, const Header& header, std::string_view key) const;
  KeyDescriptor* FindDescriptor(std::string_view key) const;
  Status ScanSector(size_t sector);
  void AddEntry(uint32_t address, const Header& header);
  // Room for `bytes`, outside `skip_sector` (a sector count: none); the
  // last empty sector only when `use_reserve`.
  StatusWithSize FindSpace(size_t bytes, size_t skip_sector, bool use_reserve) const;
  Status WriteEntry(std::string_view key, span<const std::byte> value, bool tombstone);
  Status WriteAt(uint32_t address, std::string_view key, span<const std::byte> value,
                 bool tombstone, uint32_t transaction_id, size_t entry_bytes);
  Status CopyEntry(uint32_t from, uint32_t to, size_t entry_bytes);
  Status GarbageCollectSector(size_t sector);
  Status GarbageCollectOne();
  Status Repair();
  size_t SectorOf(uint32_t address) const { return address / partition_.sector_size_bytes(); }
  size_t EmptySectors() const;

  FlashPartition& partition_;
  EntryFormat format_;
  Options options_;
  span<KeyDescriptor> descriptors_;
  span<SectorDescriptor> sectors_;
  size_t descriptor_count_ = 0;
  size_t alignment_ = 16;
  uint32_t last_transaction_id_ = 0;
  bool initialized_ = false;
  mutable bool error_detected_ = false;
  size_t erase_count_ = 0;
  size_t corrupt_sectors_recovered_ = 0;
};

// A store with its own descriptor storage: at most kMaxEntries keys
// (tombstones included) in at most kMaxUsableSectors sectors. Only one copy
// of each entry (kRedundancy 1) and one entry format are kept.
template <size_t kMaxEntries, size_t kMaxUsableSectors, size_t kRedundancy = 1,
          size_t kEntryFormats = 1>
class KeyValueStoreBuffer : public KeyValueStore {
  static_assert(kRedundancy == 1, "one copy of each entry");
  static_assert(kEntryFormats == 1, "one entry format");

 public:
  KeyValueStoreBuffer(FlashPartition* partition, const EntryFormat& format,
                      const Options& options = {})
      : KeyValueStore(partition, span(&format, 1), options, key_descriptors_, sectors_) {}

 private:
  KeyDescriptor key_descriptors_[kMaxEntries] = {};
  SectorDescriptor sectors_[kMaxUsableSectors] = {};
};

}  // namespace pw::kvs
