#pragma once

// Builds ROM volume images for tests: a header record, one file record per
// file sorted by name hash, then the files' data. The last record's data
// follows it (location 1); the others are addressed by absolute 32-bit
// addresses, so the image is mapped below 2 GB. An image meant to be read
// at another address (a seed of the fuzz target, which maps its input at
// kRomFuzzImageAddress) is built with that load address.

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "prulilib/prulilib.h"
#include "romfs/romfs.h"

namespace pruli::testing {

// Where the ROM volume fuzz target maps each input, so that images built for
// this address (its seeds) get past the address checks.
constexpr uintptr_t kRomFuzzImageAddress = 0x3F000000;

class RomImage {
 public:
  explicit RomImage(std::vector<std::pair<std::string, std::string>> files, uint32_t build_time = 1700000000,
                    uint32_t tag = ROMFS_VERSION_TAG, uintptr_t load_address = 0) {
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return Hash(a.first) < Hash(b.first); });
    size_t records = files.size() + 1;
    size_ = records * kRomRecordSize;
    for (const auto& f : files) size_ += f.second.size();
    capacity_ = (size_ + 4095) / 4096 * 4096 + 4096;
    void* p = mmap(nullptr, capacity_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
    data_ = p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
    if (data_ == nullptr) return;
    uintptr_t base = load_address != 0 ? load_address : reinterpret_cast<uintptr_t>(data_);
    Put32(kRomHashOffset, build_time);
    Put32(kRomDescriptorOffset, tag);
    Put16(kRomCountOffset, static_cast<uint16_t>(records));
    size_t data_offset = records * kRomRecordSize;
    // The last file first, right behind the records.
    for (size_t k = 0; k < files.size(); ++k) {
      size_t i = k == 0 ? files.size() : k;  // record index 1..n
      const auto& file = files[i - 1];
      size_t record = i * kRomRecordSize;
      Put32(record + kRomHashOffset, static_cast<uint32_t>(Hash(file.first)));
      Put32(record + kRomDescriptorOffset, static_cast<uint32_t>(-static_cast<int32_t>(i)));
      Put32(record + kRomLengthOffset, static_cast<uint32_t>(file.second.size()));
      uint32_t location = i == files.size() ? 1u : static_cast<uint32_t>(base + data_offset);
      Put32(record + kRomLocationOffset, location);
      std::memcpy(data_ + data_offset, file.second.data(), file.second.size());
      data_offset += file.second.size();
    }
  }
  ~RomImage() {
    if (data_ != nullptr) munmap(data_, capacity_);
  }
  RomImage(const RomImage&) = delete;
  RomImage& operator=(const RomImage&) = delete;

  uint8_t* data() { return data_; }
  uint32_t size() const { return static_cast<uint32_t>(size_); }
  romfs_volume volume() const { return romfs_volume{data_, static_cast<uint32_t>(size_)}; }
  // Writes a little-endian word into the image (to damage it in tests).
  void Put32(size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) data_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  void Put16(size_t offset, uint16_t value) {
    data_[offset] = static_cast<uint8_t>(value);
    data_[offset + 1] = static_cast<uint8_t>(value >> 8);
  }
  static int32_t Hash(const std::string& name) {
    return static_cast<int32_t>(pruli_hash(name.data(), static_cast<int>(name.size())));
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace pruli::testing
