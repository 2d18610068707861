#pragma once

// Where the MCU firmware image is, what the device calls it, and the two
// image readers: ELF files (Apollo-class MCU) and binary images with an
// optional token-database block and manifest block (NXP-class MCU).
//
// Every offset, size and count read from an image is checked against the
// file before it is used: a malformed image is reported and read as empty.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pw_result/result.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "pw_tokenizer/detokenize.h"

namespace mcu_supervisord {

inline constexpr char kVendorFirmwareDirectory[] = "/vendor/firmware/";
inline constexpr char kApexFirmwareDirectory[] = "/apex/com.norvale.zandrelambient/etc/firmware/";
inline constexpr char kLastBootFirmwarePathProperty[] = "vendor.vek_last_boot_fw_path";
inline constexpr size_t kPropertyValueLimit = 91;

struct McuFirmwareLocation {
  std::filesystem::path path;
  std::string name;
};

McuFirmwareLocation GetMcuFirmwareLocationFromApex(const std::filesystem::path& name);

// The image names and the board type from the device; an unreadable node is
// logged ("Failed to read the MCU image name", "failed to read firmware
// name.", "failed to read board type.") and gives an error.
pw::Result<std::string> GetApolloMcuImageElfFileName();
pw::Result<std::string> GetNxpMcuFirmwareName();
pw::Result<std::string> getMcuBoardType();

uint64_t getFileSize(int fd);

namespace internal {
McuFirmwareLocation GetMcuFirmwareLocationFromApex(const std::filesystem::path& name,
                                                   const std::filesystem::path& vendor_directory);
void SaveMcuFirmwarePathToProperty(const std::string& path);
void ClearMcuFirmwarePathToProperty();
}  // namespace internal

namespace elf_loader {

// ELF32 little-endian section header.
struct ElfSection32 {
  uint32_t sh_name;
  uint32_t sh_type;
  uint32_t sh_flags;
  uint32_t sh_addr;
  uint32_t sh_offset;
  uint32_t sh_size;
  uint32_t sh_link;
  uint32_t sh_info;
  uint32_t sh_addralign;
  uint32_t sh_entsize;
};

// One ELF note: {namesz, descsz, type, name padded to 4, descriptor}.
struct ElfNote {
  uint32_t name_size = 0;
  uint32_t descriptor_size = 0;
  uint32_t type = 0;
  pw::span<const std::byte> name;
  pw::span<const std::byte> descriptor;
};

// The notes of a load-address section carry this type.
inline constexpr uint32_t kLoadAddressNoteType = 0x00ac00ac;

// Maps one ELF file read-only for its life; section data points into it.
class ElfLoader {
 public:
  struct ElfLoaderSection {
    std::string name;
    uint32_t address = 0;
    const std::byte* data = nullptr;
    uint32_t size = 0;
  };

  explicit ElfLoader(const std::string& path);
  ~ElfLoader();
  ElfLoader(const ElfLoader&) = delete;
  ElfLoader& operator=(const ElfLoader&) = delete;

  // The file was mapped and its headers are consistent.
  bool ok() const { return ok_; }

  std::optional<ElfLoaderSection> GetSectionByName(std::string_view name) const;
  // The section with the load address of ".note.load_address<name>".
  std::optional<ElfLoaderSection> GetFirmwareFromSection(std::string_view name) const;
  // Physical address from the first program header whose file range holds
  // the section: its load address when PT_LOAD, else 0; 0 when none does.
  uint32_t GetSectionAddress(const ElfSection32& section) const;
  // One note; nullopt when the bytes do not hold a whole one.
  static std::optional<ElfNote> ParseElfNotes(pw::span<const std::byte> bytes);

  const std::vector<ElfLoaderSection>& loadable() const { return loadable_; }
  const std::vector<ElfLoaderSection>& other() const { return other_; }

 private:
  bool Parse(const std::string& path);

  int fd_ = -1;
  const std::byte* map_ = nullptr;
  size_t map_size_ = 0;
  const std::byte* program_headers_ = nullptr;
  uint16_t program_header_count_ = 0;
  bool ok_ = false;
  std::vector<ElfLoaderSection> loadable_;
  std::vector<ElfLoaderSection> other_;
};

}  // namespace elf_loader

pw::Result<std::shared_ptr<pw::tokenizer::Detokenizer>> GetDetokenizerFromElfFile(
    const std::string& path);

// A legacy signed image (at least 6144 bytes, "CHRE" at byte 1024).
pw::Status VerifyNotSigned(const std::byte* data, uint32_t size);

class BinaryImageLoader {
 public:
  BinaryImageLoader() = default;
  ~BinaryImageLoader();
  BinaryImageLoader(BinaryImageLoader&& other) noexcept;
  BinaryImageLoader& operator=(BinaryImageLoader&& other) noexcept;
  BinaryImageLoader(const BinaryImageLoader&) = delete;
  BinaryImageLoader& operator=(const BinaryImageLoader&) = delete;

  // OK, NOT_FOUND (cannot open), INTERNAL (cannot map, or malformed),
  // UNAUTHENTICATED (outside the built-in folders on a user build), or
  // FAILED_PRECONDITION for a legacy signed image.
  static BinaryImageLoader Load(const std::string& path);

  // Built on first use; null without a (valid) token database.
  std::shared_ptr<pw::tokenizer::Detokenizer> GetDetokenizer();

  pw::Status status() const { return status_; }
  const std::byte* image() const { return image_; }
  size_t file_size() const { return file_size_; }
  size_t boot_image_offset() const { return boot_image_offset_; }
  pw::span<const std::byte> token_database() const { return token_database_; }
  pw::span<const std::byte> manifest() const { return manifest_; }

 private:
  void Unmap();

  const std::byte* image_ = nullptr;
  size_t file_size_ = 0;
  size_t boot_image_offset_ = 0;
  pw::span<const std::byte> token_database_;
  pw::span<const std::byte> manifest_;
  std::shared_ptr<pw::tokenizer::Detokenizer> detokenizer_;
  pw::Status status_ = pw::Status::Unknown();
};

}  // namespace mcu_supervisord
