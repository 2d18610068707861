/*
 * Stores key-value pairs as a log of checksummed entries in flash, with RAM tables that point to
 * the newest entry of each key. Init rebuilds the tables by scanning the sectors and must run
 * before reads, writes or maintenance. Put and Delete append through WriteEntry, which gets room
 * from FindSpace and collects garbage if there is none. Collection copies live entries elsewhere
 * before it erases a sector, so ordinary writes leave one empty sector for it. Damage sets
 * error_detected_, which Repair clears after collecting the damaged sectors.
 */
#include "pw_kvs/key_value_store.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pw::kvs {
namespace {

// What the magic field reads as where no entry was written. ScanSector takes it as a hint and then
// checks the rest of the sector.
constexpr uint32_t kErasedWord = 0xFFFFFFFF;
// Also the unit of the alignment field in the header: an alignment of 16 is stored as 0 and 32 as
// 1.
constexpr size_t kMinAlignment = 16;
// The header bytes the checksum covers (after magic and checksum).
constexpr size_t kCoveredHeaderOffset = 8;

// The hash lives in the RAM descriptors and is not part of a stored entry. Two keys may share one,
// so FindDescriptor still compares the key bytes.
uint32_t HashKey(std::string_view key) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : key) {
    // The cast keeps bytes above 0x7F from being sign-extended into the upper bits.
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

// Multi-byte header fields are stored byte by byte in little-endian order, so the flash layout
// doesn't depend on the processor: 0x1234 becomes 34 12.
void Store16(uint8_t* out, uint16_t v) {
  out[0] = static_cast<uint8_t>(v);
  out[1] = static_cast<uint8_t>(v >> 8);
}
void Store32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Load16(const uint8_t* in) { return static_cast<uint16_t>(in[0] | (in[1] << 8)); }
uint32_t Load32(const uint8_t* in) {
  // Each byte is widened before the shift; a top byte of 0x80 or more shifted by 24 as an int
  // would run into the sign bit.
  return static_cast<uint32_t>(in[0]) | (static_cast<uint32_t>(in[1]) << 8) |
         (static_cast<uint32_t>(in[2]) << 16) | (static_cast<uint32_t>(in[3]) << 24);
}

span<const std::byte> AsBytes(const uint8_t* data, size_t size) {
  return span(reinterpret_cast<const std::byte*>(data), size);
}

}  // namespace

// Compares just the first state_.size() bytes; a longer input is accepted and its tail ignored,
// which is why VerifyEntry checks the padding itself.
Status ChecksumAlgorithm::Verify(span<const std::byte> checksum) const {
  if (checksum.size() < state_.size()) return Status::DataLoss();
  return std::memcmp(checksum.data(), state_.data(), state_.size()) == 0 ? OkStatus()
                                                                         : Status::DataLoss();
}

// `formats` must not be empty, as its first element is read here. The descriptor and sector arrays
// belong to the caller and must outlive the store; their sizes limit the number of keys and
// sectors.
KeyValueStore::KeyValueStore(FlashPartition* partition, span<const EntryFormat> formats,
                             const Options& options, span<KeyDescriptor> descriptors,
                             span<SectorDescriptor> sectors)
    : partition_(*partition),
      format_(formats[0]),
      options_(options),
      descriptors_(descriptors),
      sectors_(sectors) {}

// Rounds up to the alignment, so the next entry starts on a writable boundary. With a 16-byte
// header, a 5-byte key, a 4-byte value and alignment 16, 25 bytes take up 32.
size_t KeyValueStore::EntryBytes(size_t key_length, size_t value_size) const {
  const size_t raw = kEntryHeaderBytes + key_length + value_size;
  return (raw + alignment_ - 1) / alignment_ * alignment_;
}

// Can be called again: it resets the tables and scans anew. After damage the store is usable, yet
// the result is DataLoss even if the immediate repair worked.
Status KeyValueStore::Init() {
  initialized_ = false;
  error_detected_ = false;
  descriptor_count_ = 0;
  last_transaction_id_ = 0;
  const size_t sector_size = partition_.sector_size_bytes();
  alignment_ = std::max(kMinAlignment, partition_.alignment_bytes());
  // Two sectors are the minimum because one is kept empty for collection. Sectors are limited to
  // 0xFFFF bytes because descriptors hold entry sizes in 16 bits, and the upper limit on the
  // alignment matches the chunk buffers in WriteAt and CopyEntry.
  if (format_.checksum == nullptr || format_.checksum->size_bytes() > 4 ||
      partition_.sector_count() > sectors_.size() || partition_.sector_count() < 2 ||
      alignment_ % kMinAlignment != 0 || alignment_ > FlashMemory::kMaxAlignmentBytes ||
      sector_size % alignment_ != 0 || sector_size > 0xFFFF) {
    return Status::FailedPrecondition();
  }
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    // Resetting inside the loop is enough: while a sector is scanned, AddEntry adjusts the counts
    // of that sector and earlier ones, never of later ones.
    sectors_[s] = SectorDescriptor{0, 0, false};
    if (!ScanSector(s).ok()) {
      sectors_[s].corrupt = true;
      error_detected_ = true;
    }
  }
  initialized_ = true;
  if (!error_detected_) return OkStatus();
  if (options_.recovery == ErrorRecovery::kImmediate) Repair().IgnoreError();
  return Status::DataLoss();
}

// Reads and checks the header fields but not the checksum. On success the key length fits the
// kMaxKeyLength buffers and the entry ends within its sector, which the later reads rely on.
Status KeyValueStore::ReadHeader(uint32_t address, uint32_t sector_end, Header& header) const {
  // The first comparison keeps the unsigned subtraction from wrapping.
  if (address > sector_end || sector_end - address < kEntryHeaderBytes) {
    return Status::DataLoss();
  }
  uint8_t raw[kEntryHeaderBytes];
  StatusWithSize read =
      partition_.Read(address, span(reinterpret_cast<std::byte*>(raw), sizeof(raw)));
  if (!read.ok()) return read.status();
  header.magic = Load32(raw);
  std::memcpy(header.checksum, raw + 4, 4);
  header.alignment_units = raw[8];
  header.key_length = raw[9];
  header.value_size = Load16(raw + 10);
  header.transaction_id = Load32(raw + 12);
  if (header.magic != format_.magic) return Status::DataLoss();
  if (header.alignment_units != alignment_ / kMinAlignment - 1) return Status::DataLoss();
  if (header.key_length == 0 || header.key_length > kMaxKeyLength) return Status::DataLoss();
  // The tombstone size is a marker, not a length; a deleted entry has no value bytes.
  const size_t value_size = header.value_size == kTombstoneValueSize ? 0 : header.value_size;
  if (EntryBytes(header.key_length, value_size) > sector_end - address) {
    return Status::DataLoss();
  }
  return OkStatus();
}

Status KeyValueStore::VerifyEntry(uint32_t address, const Header& header) const {
  // The algorithm object is shared and carries running state, so Reset has to come first. Even a
  // const Get changes it when verification is on.
  ChecksumAlgorithm& checksum = *format_.checksum;
  checksum.Reset();
  // Rebuilds the covered header bytes from the parsed fields. The layout must match what WriteAt
  // puts at offsets 8 to 15, or no stored entry would verify.
  uint8_t covered[kEntryHeaderBytes - kCoveredHeaderOffset];
  covered[0] = header.alignment_units;
  covered[1] = header.key_length;
  Store16(covered + 2, header.value_size);
  Store32(covered + 4, header.transaction_id);
  checksum.Update(AsBytes(covered, sizeof(covered)));
  const size_t value_size = header.value_size == kTombstoneValueSize ? 0 : header.value_size;
  size_t remaining = header.key_length + value_size;
  uint32_t at = address + kEntryHeaderBytes;
  std::array<std::byte, 32> chunk;
  while (remaining > 0) {
    const size_t n = std::min(remaining, chunk.size());
    StatusWithSize read = partition_.Read(at, span(chunk.data(), n));
    if (!read.ok()) return Status::DataLoss();
    checksum.Update(span<const std::byte>(chunk.data(), n));
    at += static_cast<uint32_t>(n);
    remaining -= n;
  }
  // The field has 4 bytes, and a shorter checksum is padded with zeros that must be intact: with a
  // 2-byte checksum, the last two bytes have to be 0.
  return checksum.Finish().size() <= 4 &&
                 checksum.Verify(AsBytes(header.checksum, sizeof(header.checksum))).ok() &&
                 std::all_of(header.checksum + checksum.size_bytes(), header.checksum + 4,
                             [](uint8_t b) { return b == 0; })
             ? OkStatus()
             : Status::DataLoss();
}

// The length comparison also bounds the read, since a header from ReadHeader never exceeds
// kMaxKeyLength.
bool KeyValueStore::KeyMatches(uint32_t address, const Header& header, std::string_view key) const {
  if (header.key_length != key.size()) return false;
  char stored[kMaxKeyLength];
  StatusWithSize read = partition_.Read(address + kEntryHeaderBytes,
                                        span(reinterpret_cast<std::byte*>(stored), key.size()));
  return read.ok() && std::memcmp(stored, key.data(), key.size()) == 0;
}

// Returns the descriptor of a deleted key too, so callers must check `deleted`. An entry whose
// header or key can't be read counts as not found. The pointer refers to the caller's array and
// can be written through.
KeyValueStore::KeyDescriptor* KeyValueStore::FindDescriptor(std::string_view key) const {
  if (key.empty() || key.size() > kMaxKeyLength) return nullptr;
  const uint32_t hash = HashKey(key);
  const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
  for (size_t i = 0; i < descriptor_count_; ++i) {
    KeyDescriptor& d = descriptors_[i];
    if (d.key_hash != hash) continue;
    Header header;
    // The end of the sector that holds the entry: with 4096-byte sectors, address 5000 gives (1 +
    // 1) * 4096 = 8192.
    const uint32_t sector_end = (d.address / sector_size + 1) * sector_size;
    if (ReadHeader(d.address, sector_end, header).ok() && KeyMatches(d.address, header, key)) {
      return &d;
    }
  }
  return nullptr;
}

// Walks the entries from the sector start, each beginning where the previous one ends after
// rounding. One bad entry ends the walk, because its length can't be relied on to find the next;
// entries registered before it stay usable.
Status KeyValueStore::ScanSector(size_t sector) {
  const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
  const uint32_t start = static_cast<uint32_t>(sector) * sector_size;
  const uint32_t end = start + sector_size;
  SectorDescriptor& descriptor = sectors_[sector];
  uint32_t at = start;
  while (at < end) {
    uint8_t magic[4];
    StatusWithSize read = partition_.Read(at, span(reinterpret_cast<std::byte*>(magic), 4));
    if (!read.ok()) break;
    if (Load32(magic) == kErasedWord) {
      bool erased = false;
      // An erased magic must mean that the whole remainder is erased. Anything else there would
      // spoil later writes, so the sector then counts as damaged.
      if (partition_.IsRegionErased(at, end - at, &erased).ok() && erased) {
        descriptor.written_bytes = at - start;
        return OkStatus();
      }
      break;
    }
    Header header;
    if (!ReadHeader(at, end, header).ok() || !VerifyEntry(at, header).ok()) break;
    AddEntry(at, header);
    const size_t value_size = header.value_size == kTombstoneValueSize ? 0 : header.value_size;
    at += static_cast<uint32_t>(EntryBytes(header.key_length, value_size));
  }
  // No more writes into a full or damaged sector.
  descriptor.written_bytes = sector_size;
  // Reaching the end exactly means the sector is full but intact.
  return at == end ? OkStatus() : Status::DataLoss();
}

// Registers one verified entry. Sectors are scanned by address and not by age, so an older entry
// may turn up after a newer one; the transaction id decides.
void KeyValueStore::AddEntry(uint32_t address, const Header& header) {
  char key_bytes[kMaxKeyLength];
  if (!partition_
           .Read(address + kEntryHeaderBytes,
                 span(reinterpret_cast<std::byte*>(key_bytes), header.key_length))
           .ok()) {
    return;
  }
  const std::string_view key(key_bytes, header.key_length);
  const bool deleted = header.value_size == kTombstoneValueSize;
  const uint16_t entry_bytes =
      static_cast<uint16_t>(EntryBytes(header.key_length, deleted ? 0 : header.value_size));
  // Taken from superseded entries too, so ids given out after a restart stay above every id
  // registered here.
  last_transaction_id_ = std::max(last_transaction_id_, header.transaction_id);
  KeyDescriptor* existing = FindDescriptor(key);
  if (existing != nullptr) {
    // The newest entry of a key wins; an equal id is a copy left by an
    // interrupted relocation.
    if (header.transaction_id <= existing->transaction_id) return;
    // The superseded entry's bytes stop being valid but remain written, which makes them
    // reclaimable in its sector.
    sectors_[SectorOf(existing->address)].valid_bytes -= existing->entry_bytes;
    *existing =
        KeyDescriptor{existing->key_hash, header.transaction_id, address, entry_bytes, deleted};
  } else {
    if (descriptor_count_ == descriptors_.size()) {
      error_detected_ = true;  // more keys than the store holds
      return;
    }
    descriptors_[descriptor_count_++] =
        KeyDescriptor{HashKey(key), header.transaction_id, address, entry_bytes, deleted};
  }
  sectors_[SectorOf(address)].valid_bytes += entry_bytes;
}

// Requires the stored size to match exactly, so Get can't return a partial value here.
Status KeyValueStore::FixedSizeGet(std::string_view key, void* value, size_t size_bytes) const {
  StatusWithSize size = ValueSize(key);
  if (!size.ok()) return size.status();
  if (size.size() != size_bytes) return Status::InvalidArgument();
  return Get(key, span(static_cast<std::byte*>(value), size_bytes)).status();
}

StatusWithSize KeyValueStore::ValueSize(std::string_view key) const {
  if (!initialized_) return StatusWithSize::FailedPrecondition();
  if (key.empty() || key.size() > kMaxKeyLength) return StatusWithSize::InvalidArgument();
  const KeyDescriptor* d = FindDescriptor(key);
  if (d == nullptr || d->deleted) return StatusWithSize::NotFound();
  const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
  Header header;
  if (!ReadHeader(d->address, (d->address / sector_size + 1) * sector_size, header).ok()) {
    return StatusWithSize::DataLoss();
  }
  return StatusWithSize(header.value_size);
}

StatusWithSize KeyValueStore::Get(std::string_view key, span<std::byte> value,
                                  size_t offset_bytes) const {
  if (!initialized_) return StatusWithSize::FailedPrecondition();
  if (key.empty() || key.size() > kMaxKeyLength) return StatusWithSize::InvalidArgument();
  const KeyDescriptor* d = FindDescriptor(key);
  if (d == nullptr || d->deleted) return StatusWithSize::NotFound();
  const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
  Header header;
  if (!ReadHeader(d->address, (d->address / sector_size + 1) * sector_size, header).ok()) {
    return StatusWithSize::DataLoss();
  }
  // The checksum covers the whole entry, so even a small read at an offset reads the full value
  // once for this check.
  if (options_.verify_on_read && !VerifyEntry(d->address, header).ok()) {
    error_detected_ = true;
    return StatusWithSize::DataLoss();
  }
  if (offset_bytes > header.value_size) return StatusWithSize::OutOfRange();
  // For a 10-byte value, offset 4 and a 4-byte buffer, 6 bytes are available and 4 are read; the
  // result is ResourceExhausted with size 4. An offset equal to the value size leaves 0 bytes and
  // is not an error.
  const size_t available = header.value_size - offset_bytes;
  const size_t n = std::min(available, value.size());
  StatusWithSize read = partition_.Read(
      static_cast<uint32_t>(d->address + kEntryHeaderBytes + header.key_length + offset_bytes),
      value.first(n));
  if (!read.ok()) return StatusWithSize(read.status(), 0);
  return n < available ? StatusWithSize::ResourceExhausted(n) : StatusWithSize(n);
}

// Deleted keys keep their descriptors, so the raw count would be too high.
size_t KeyValueStore::size() const {
  size_t live = 0;
  for (size_t i = 0; i < descriptor_count_; ++i) {
    if (!descriptors_[i].deleted) ++live;
  }
  return live;
}

size_t KeyValueStore::EmptySectors() const {
  size_t empty = 0;
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    if (!sectors_[s].corrupt && sectors_[s].written_bytes == 0) ++empty;
  }
  return empty;
}

// On success the size in the result is a partition address, not a length. Passing the sector count
// as `skip_sector` skips none.
StatusWithSize KeyValueStore::FindSpace(size_t bytes, size_t skip_sector, bool use_reserve) const {
  const size_t sector_size = partition_.sector_size_bytes();
  // A sector already in use first, so empty sectors stay empty.
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    const SectorDescriptor& d = sectors_[s];
    if (s == skip_sector || d.corrupt || d.written_bytes == 0) continue;
    if (sector_size - d.written_bytes >= bytes)
      return StatusWithSize(s * sector_size + d.written_bytes);
  }
  // Ordinary writes need two empty sectors before they may open one, so one always remains for
  // collection; with use_reserve the last one may be taken.
  if (EmptySectors() > (use_reserve ? 0u : 1u)) {
    for (size_t s = 0; s < partition_.sector_count(); ++s) {
      if (s != skip_sector && !sectors_[s].corrupt && sectors_[s].written_bytes == 0) {
        return StatusWithSize(s * sector_size);
      }
    }
  }
  return StatusWithSize::ResourceExhausted();
}

Status KeyValueStore::Put(std::string_view key, span<const std::byte> value) {
  if (!initialized_) return Status::FailedPrecondition();
  // A value as long as the tombstone marker would read back as a deletion. An entry can't span
  // sectors, so it must fit into one.
  if (key.empty() || key.size() > kMaxKeyLength || value.size() >= kTombstoneValueSize ||
      EntryBytes(key.size(), value.size()) > partition_.sector_size_bytes()) {
    return Status::InvalidArgument();
  }
  return WriteEntry(key, value, /*tombstone=*/false);
}

Status KeyValueStore::Delete(std::string_view key) {
  if (!initialized_) return Status::FailedPrecondition();
  if (key.empty() || key.size() > kMaxKeyLength) return Status::InvalidArgument();
  const KeyDescriptor* d = FindDescriptor(key);
  if (d == nullptr || d->deleted) return Status::NotFound();
  // Deletion appends an entry too, so it needs free space and can fail with ResourceExhausted.
  return WriteEntry(key, {}, /*tombstone=*/true);
}

Status KeyValueStore::WriteEntry(std::string_view key, span<const std::byte> value,
                                 bool tombstone) {
  // Comes before the lookup because a repair moves entries. A failed repair doesn't stop the
  // write.
  if (error_detected_ && options_.recovery != ErrorRecovery::kManual) Repair().IgnoreError();
  KeyDescriptor* existing = FindDescriptor(key);
  // A deleted key still has its descriptor and can be written again when the table is full; a new
  // key can't.
  if (existing == nullptr && descriptor_count_ == descriptors_.size()) {
    return Status::ResourceExhausted();
  }
  const size_t entry_bytes = EntryBytes(key.size(), tombstone ? 0 : value.size());
  const size_t none = partition_.sector_count();
  StatusWithSize space = FindSpace(entry_bytes, none, false);
  size_t collections = 0;
  // Each round collects one sector and looks for space again. The limit of one round per sector
  // ends the loop even if collection keeps succeeding without making enough room.
  while (!space.ok() && options_.gc_on_write != GarbageCollectOnWrite::kDisabled) {
    if (options_.gc_on_write == GarbageCollectOnWrite::kOneSector && collections == 1) break;
    if (collections == partition_.sector_count() || !GarbageCollectOne().ok()) break;
    ++collections;
    space = FindSpace(entry_bytes, none, false);
  }
  if (!space.ok()) return Status::ResourceExhausted();
  const uint32_t address = static_cast<uint32_t>(space.size());
  // One above the highest id known, so that this entry wins in AddEntry after the next Init.
  const uint32_t transaction_id = last_transaction_id_ + 1;
  Status written = WriteAt(address, key, value, tombstone, transaction_id, entry_bytes);
  // The space is used (or damaged) either way.
  SectorDescriptor& sector = sectors_[SectorOf(address)];
  // Counted before the status check, since a failed write may have programmed part of the range
  // and those bytes can't be reused until an erase.
  sector.written_bytes += static_cast<uint32_t>(entry_bytes);
  if (!written.ok()) {
    sector.corrupt = true;
    error_detected_ = true;
    return written;
  }
  last_transaction_id_ = transaction_id;
  existing = FindDescriptor(key);  // the write may have relocated it
  if (existing != nullptr) {
    // The old entry loses its valid bytes before the descriptor is overwritten, because its
    // address and size are known only from there.
    sectors_[SectorOf(existing->address)].valid_bytes -= existing->entry_bytes;
    *existing = KeyDescriptor{existing->key_hash, transaction_id, address,
                              static_cast<uint16_t>(entry_bytes), tombstone};
  } else {
    descriptors_[descriptor_count_++] = KeyDescriptor{
        HashKey(key), transaction_id, address, static_cast<uint16_t>(entry_bytes), tombstone};
  }
  sector.valid_bytes += static_cast<uint32_t>(entry_bytes);
  return OkStatus();
}

// Writes header, key and value in aligned chunks and pads the last one with zeros. It touches
// neither descriptors nor sector counts; WriteEntry updates those.
Status KeyValueStore::WriteAt(uint32_t address, std::string_view key, span<const std::byte> value,
                              bool tombstone, uint32_t transaction_id, size_t entry_bytes) {
  uint8_t header[kEntryHeaderBytes] = {};
  Store32(header, format_.magic);
  header[8] = static_cast<uint8_t>(alignment_ / kMinAlignment - 1);
  header[9] = static_cast<uint8_t>(key.size());
  Store16(header + 10, tombstone ? kTombstoneValueSize : static_cast<uint16_t>(value.size()));
  Store32(header + 12, transaction_id);
  ChecksumAlgorithm& checksum = *format_.checksum;
  checksum.Reset();
  checksum.Update(AsBytes(header + kCoveredHeaderOffset, kEntryHeaderBytes - kCoveredHeaderOffset));
  checksum.Update(AsBytes(reinterpret_cast<const uint8_t*>(key.data()), key.size()));
  if (!tombstone) checksum.Update(value);
  span<const std::byte> state = checksum.Finish();
  // The header started as zeros, so a checksum shorter than 4 bytes leaves the zero padding that
  // VerifyEntry expects.
  std::memcpy(header + 4, state.data(), state.size());

  // The entry streamed through one aligned chunk: header, key, value, zeros.
  alignas(8) std::array<std::byte, FlashMemory::kMaxAlignmentBytes> chunk;
  size_t filled = 0;
  uint32_t at = address;
  Status status = OkStatus();
  // Collects bytes until a full alignment unit is ready, then writes it. After an error, later
  // calls do nothing and `status` keeps the first failure.
  auto emit = [&](const std::byte* data, size_t size) {
    while (size > 0 && status.ok()) {
      const size_t n = std::min(size, alignment_ - filled);
      std::memcpy(chunk.data() + filled, data, n);
      filled += n;
      data += n;
      size -= n;
      if (filled == alignment_) {
        StatusWithSize w = partition_.Write(at, span<const std::byte>(chunk.data(), alignment_));
        if (!w.ok()) status = w.status();
        at += static_cast<uint32_t>(alignment_);
        filled = 0;
      }
    }
  };
  emit(reinterpret_cast<const std::byte*>(header), sizeof(header));
  emit(reinterpret_cast<const std::byte*>(key.data()), key.size());
  if (!tombstone) emit(value.data(), value.size());
  if (filled > 0 && status.ok()) {
    // Zeros the rest of the chunk, then sets `filled` one short so that emitting a single zero
    // triggers the normal write. For 25 bytes at alignment 16, the second chunk holds 9 bytes and
    // gets 7 zeros, and `at` has advanced by 32.
    std::fill(chunk.begin() + filled, chunk.begin() + alignment_, std::byte{0});
    filled = alignment_ - 1;
    const std::byte zero{0};
    emit(&zero, 1);
  }
  if (!status.ok()) return status;
  if (at - address != entry_bytes) return Status::Internal();
  if (options_.verify_on_write) {
    Header back;
    const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
    const uint32_t sector_end = (address / sector_size + 1) * sector_size;
    // Reads the entry back from flash; comparing the id as well shows that it is this entry and
    // not an earlier one.
    if (!ReadHeader(address, sector_end, back).ok() || !VerifyEntry(address, back).ok() ||
        back.transaction_id != transaction_id) {
      return Status::DataLoss();
    }
  }
  return OkStatus();
}

// Copies the raw bytes, so the transaction id and checksum stay the same. entry_bytes is a
// multiple of the alignment, so whole chunks cover it exactly.
Status KeyValueStore::CopyEntry(uint32_t from, uint32_t to, size_t entry_bytes) {
  alignas(8) std::array<std::byte, FlashMemory::kMaxAlignmentBytes> chunk;
  for (size_t done = 0; done < entry_bytes; done += alignment_) {
    const auto offset = static_cast<uint32_t>(done);
    StatusWithSize read = partition_.Read(from + offset, span(chunk.data(), alignment_));
    if (!read.ok()) return read.status();
    StatusWithSize w =
        partition_.Write(to + offset, span<const std::byte>(chunk.data(), alignment_));
    if (!w.ok()) return w.status();
  }
  if (options_.verify_on_write) {
    Header header;
    const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
    if (!ReadHeader(to, (to / sector_size + 1) * sector_size, header).ok() ||
        !VerifyEntry(to, header).ok()) {
      return Status::DataLoss();
    }
  }
  return OkStatus();
}

// Moves the entries that descriptors point to and then erases the sector; superseded entries
// vanish with it. Tombstones are moved as well, because an older value of the key may still lie in
// another sector and would return at the next Init.
Status KeyValueStore::GarbageCollectSector(size_t sector) {
  const uint32_t sector_size = static_cast<uint32_t>(partition_.sector_size_bytes());
  for (size_t i = 0; i < descriptor_count_; ++i) {
    KeyDescriptor& d = descriptors_[i];
    if (SectorOf(d.address) != sector) continue;
    StatusWithSize space = FindSpace(d.entry_bytes, sector, /*use_reserve=*/true);
    if (!space.ok()) return Status::ResourceExhausted();
    const uint32_t to = static_cast<uint32_t>(space.size());
    SectorDescriptor& target = sectors_[SectorOf(to)];
    Status copied = CopyEntry(d.address, to, d.entry_bytes);
    // The target space is used up even if the copy failed.
    target.written_bytes += d.entry_bytes;
    if (!copied.ok()) {
      target.corrupt = true;
      error_detected_ = true;
      return copied;
    }
    sectors_[sector].valid_bytes -= d.entry_bytes;
    target.valid_bytes += d.entry_bytes;
    // Changed only after a good copy, so on a failure the descriptor still points to the old entry
    // in the sector that was not erased.
    d.address = to;
  }
  // The erase comes last. If power fails before it, both copies exist with the same id and
  // AddEntry keeps the first one it meets.
  Status erased = partition_.Erase(static_cast<uint32_t>(sector) * sector_size, 1);
  if (!erased.ok()) return erased;
  ++erase_count_;
  // Must read the flag before the next line resets the sector.
  if (sectors_[sector].corrupt) ++corrupt_sectors_recovered_;
  sectors_[sector] = SectorDescriptor{0, 0, false};
  return OkStatus();
}

Status KeyValueStore::GarbageCollectOne() {
  // The sector with the most reclaimable bytes; damaged sectors first.
  size_t best = partition_.sector_count();
  size_t best_reclaimable = 0;
  bool best_corrupt = false;
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    const SectorDescriptor& d = sectors_[s];
    // Superseded or damaged bytes: 4096 written with 1024 valid leaves 3072 to reclaim. An intact
    // sector with none is skipped, as erasing it would gain nothing.
    const size_t reclaimable = d.written_bytes - d.valid_bytes;
    if (reclaimable == 0 && !d.corrupt) continue;
    // A damaged sector replaces an intact choice whatever the sizes; between two of the same kind,
    // the larger gain wins and a tie keeps the earlier sector.
    if (best == partition_.sector_count() || (d.corrupt && !best_corrupt) ||
        (d.corrupt == best_corrupt && reclaimable > best_reclaimable)) {
      best = s;
      best_reclaimable = reclaimable;
      best_corrupt = d.corrupt;
    }
  }
  if (best == partition_.sector_count()) return Status::ResourceExhausted();
  return GarbageCollectSector(best);
}

// Goes on after a failure so that other damaged sectors still get their chance, and returns the
// last failure. The error flag then stays set, and WriteEntry tries again unless recovery is
// manual.
Status KeyValueStore::Repair() {
  Status result = OkStatus();
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    if (!sectors_[s].corrupt) continue;
    Status collected = GarbageCollectSector(s);
    if (!collected.ok()) result = collected;
  }
  if (result.ok()) error_detected_ = false;
  return result;
}

Status KeyValueStore::FullMaintenance() {
  if (!initialized_) return Status::FailedPrecondition();
  Status result = Repair();
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    const SectorDescriptor& d = sectors_[s];
    // Intact sectors without superseded bytes are left alone, which saves erase cycles.
    if (d.written_bytes > d.valid_bytes) {
      Status collected = GarbageCollectSector(s);
      if (!collected.ok()) result = collected;
    }
  }
  return result;
}

Status KeyValueStore::PartialMaintenance() {
  if (!initialized_) return Status::FailedPrecondition();
  Status result = Repair();
  Status collected = GarbageCollectOne();
  // ResourceExhausted is what GarbageCollectOne returns when no sector has anything to reclaim, so
  // it isn't reported as an error.
  if (!collected.ok() && !collected.IsResourceExhausted()) result = collected;
  return result;
}

KeyValueStore::StorageStats KeyValueStore::GetStorageStats() const {
  StorageStats stats;
  const size_t sector_size = partition_.sector_size_bytes();
  size_t empty_seen = 0;
  for (size_t s = 0; s < partition_.sector_count(); ++s) {
    const SectorDescriptor& d = sectors_[s];
    stats.in_use_bytes += d.valid_bytes;
    stats.reclaimable_bytes += d.written_bytes - d.valid_bytes;
    if (d.corrupt) continue;
    // Short-circuiting means the counter moves for empty sectors only, and the first of them is
    // left out. With 4096-byte sectors, one holding 1024 bytes and two empty, 3072 + 4096 = 7168
    // bytes are writable.
    if (d.written_bytes == 0 && empty_seen++ == 0) continue;  // the reserved sector
    stats.writable_bytes += sector_size - d.written_bytes;
  }
  stats.sector_erase_count = erase_count_;
  stats.corrupt_sectors_recovered = corrupt_sectors_recovered_;
  return stats;
}

}  // namespace pw::kvs
