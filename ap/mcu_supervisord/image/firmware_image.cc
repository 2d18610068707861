/*
 * Locates the MCU firmware and reads it in two formats, an ELF32 file or a binary image with
 * optional blocks in front. Both loaders map the file read-only and hand out pointers into the
 * mapping, which are valid only while it exists. ElfLoader does its parsing in the constructor and
 * sorts sections into loadable and other ones, which the lookups then search.
 * BinaryImageLoader::Load first decides whether the image may be used, then steps over the blocks
 * to find the boot image. Small helpers read names from device nodes and record the firmware path
 * in a system property.
 */
#include "mcu_supervisord/image/firmware_image.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "android-base/properties.h"
#include "mcu_supervisord/base/file_utils.h"
#include "mcu_supervisord/base/log.h"
#include "pathroot/pathroot.h"

namespace mcu_supervisord {
namespace {

constexpr char kApolloImageNameNode[] = "/proc/device-tree/mcu/main_image";
constexpr char kNxpFirmwareNameNode[] = "/sys/devices/virtual/pellak/pellak_comms/firmware_name";
constexpr char kBoardTypeNode[] = "/proc/device-tree/mcu/board_type";

// PT_LOAD, SHT_NOBITS and SHF_ALLOC of the ELF standard.
constexpr uint32_t kPtLoad = 1;
constexpr uint32_t kShtNobits = 8;
constexpr uint32_t kShfAlloc = 2;
// Sizes of the ELF32 structures in the file. Parse rejects tables with other entry sizes, because
// the code steps through them with these constants.
constexpr size_t kElfHeaderSize = 52;
constexpr size_t kProgramHeaderSize = 32;
constexpr size_t kSectionHeaderSize = 40;

// Built byte by byte, so neither the alignment of `p` nor the host's byte order matters. The
// caller must have made sure that four bytes are readable.
uint32_t U32(const std::byte* p) {
  return uint32_t{std::to_integer<uint8_t>(p[0])} | uint32_t{std::to_integer<uint8_t>(p[1])} << 8 |
         uint32_t{std::to_integer<uint8_t>(p[2])} << 16 |
         uint32_t{std::to_integer<uint8_t>(p[3])} << 24;
}
uint16_t U16(const std::byte* p) {
  return static_cast<uint16_t>(std::to_integer<uint8_t>(p[0]) | std::to_integer<uint8_t>(p[1])
                                                                    << 8);
}

// [offset, offset + size) lies in a file of `file_size` bytes.
bool Within(uint64_t offset, uint64_t size, uint64_t file_size) {
  // Subtracting avoids the overflow that offset + size could have, and the first test keeps the
  // subtraction from going below zero. Offset 90 with size 20 in a file of 100 fails, as 20 > 10.
  return offset <= file_size && size <= file_size - offset;
}

// Tries again when a signal interrupts the call. On failure the result is negative and errno tells
// the reason.
int OpenReadOnly(const std::string& path) {
  int fd;
  do {
    fd = vek::pathroot::Open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Device-tree strings end in a NUL that would otherwise become part of the name; NULs inside the
// text stay.
std::string StripTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// A failed read is logged with the caller's text and reported as NotFound, whatever the cause.
// Without `strip` the content is returned as read.
pw::Result<std::string> ReadNode(const char* node, const char* failure, bool strip) {
  std::string content;
  if (!ReadStringFromExistingFile(&content, node, false)) {
    SUP_LOG(ERROR, "%s", failure);
    return pw::Status::NotFound();
  }
  return strip ? StripTrailingNuls(std::move(content)) : content;
}

}  // namespace

namespace internal {

// The vendor directory wins if the file exists there. The fallback path is returned without a look
// at whether it exists, so opening it can still fail. An absolute `name` replaces the directory,
// as operator/ of std::filesystem does.
McuFirmwareLocation GetMcuFirmwareLocationFromApex(const std::filesystem::path& name,
                                                   const std::filesystem::path& vendor_directory) {
  const std::filesystem::path candidate = vendor_directory / name;
  struct stat info {};
  // Only the lookup uses the resolved path; the caller gets the unresolved candidate.
  if (stat(vek::pathroot::Resolve(candidate.string()).c_str(), &info) == 0) {
    return {candidate, name.string()};
  }
  return {std::filesystem::path(kApexFirmwareDirectory) / name, name.string()};
}

void SaveMcuFirmwarePathToProperty(const std::string& path) {
  // A path that is too long is not cut short: the property keeps its former value.
  if (path.size() > kPropertyValueLimit) {
    SUP_LOG(ERROR, "Failed to store MCU firmware path: path '%s' exceeds limit of %u characters.",
            path.c_str(), static_cast<unsigned>(kPropertyValueLimit));
    return;
  }
  SUP_LOG(DEBUG, "Setting property %s", kLastBootFirmwarePathProperty);
  if (!android::base::SetProperty(kLastBootFirmwarePathProperty, path)) {
    SUP_LOG(ERROR, "Failed to store MCU firmware path: error setting property (value: '%s')",
            path.c_str());
  }
}

// The property is set to an empty value, not removed.
void ClearMcuFirmwarePathToProperty() {
  if (!android::base::SetProperty(kLastBootFirmwarePathProperty, "")) {
    SUP_LOG(ERROR, "Failed to clear MCU firmware path property");
  }
}

}  // namespace internal

McuFirmwareLocation GetMcuFirmwareLocationFromApex(const std::filesystem::path& name) {
  return internal::GetMcuFirmwareLocationFromApex(name, kVendorFirmwareDirectory);
}

pw::Result<std::string> GetApolloMcuImageElfFileName() {
  return ReadNode(kApolloImageNameNode, "Failed to read the MCU image name", false);
}

pw::Result<std::string> GetNxpMcuFirmwareName() {
  return ReadNode(kNxpFirmwareNameNode, "failed to read firmware name.", true);
}

pw::Result<std::string> getMcuBoardType() {
  return ReadNode(kBoardTypeNode, "failed to read board type.", true);
}

// 0 stands both for an empty file and for a failed fstat; Load refuses to map in either case.
uint64_t getFileSize(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    SUP_LOG(ERROR, "Failed to get file size");
    return 0;
  }
  return static_cast<uint64_t>(info.st_size);
}

namespace elf_loader {

// A constructor cannot return a result, so it is kept in ok_. After a failure both section lists
// are empty and lookups find nothing.
ElfLoader::ElfLoader(const std::string& path) { ok_ = Parse(path); }

ElfLoader::~ElfLoader() {
  if (map_ != nullptr) munmap(const_cast<std::byte*>(map_), map_size_);
  if (fd_ >= 0) close(fd_);
}

// Offsets from the file are checked against its size before they are followed. On failure the
// descriptor and mapping stay in the members for the destructor to release.
bool ElfLoader::Parse(const std::string& path) {
  fd_ = OpenReadOnly(path);
  if (fd_ < 0) {
    SUP_LOG(ERROR, "Failed to open file '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
  struct stat info {};
  if (fstat(fd_, &info) != 0) {
    SUP_LOG(ERROR, "Failed to get file size '%s': %s", path.c_str(), strerror(errno));
    return false;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  // mmap refuses a length of 0 with EINVAL, so an empty file skips the call and the log line below
  // supplies that error itself.
  void* map = size == 0 ? MAP_FAILED : mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (map == MAP_FAILED) {
    SUP_LOG(ERROR, "Failed to mmap MCU firmware %s", strerror(size == 0 ? EINVAL : errno));
    return false;
  }
  map_ = static_cast<const std::byte*>(map);
  map_size_ = size;

  // Clears what was sorted so far, so that a file found bad halfway leaves no partial lists. It
  // returns false so that callers can return it directly.
  auto malformed = [&](const char* what) {
    SUP_LOG(ERROR, "Malformed ELF file '%s': %s", path.c_str(), what);
    loadable_.clear();
    other_.clear();
    return false;
  };
  static constexpr unsigned char kIdent[6] = {0x7F, 'E', 'L', 'F', 1, 1};  // ELF32, LE
  // The size is tested first; it also covers the fixed header fields read below, which all lie
  // within these 52 bytes.
  if (size < kElfHeaderSize || std::memcmp(map_, kIdent, sizeof(kIdent)) != 0) {
    return malformed("not a little-endian ELF32 file");
  }
  const uint32_t phoff = U32(map_ + 28);
  const uint32_t shoff = U32(map_ + 32);
  const uint16_t phentsize = U16(map_ + 42);
  const uint16_t phnum = U16(map_ + 44);
  const uint16_t shentsize = U16(map_ + 46);
  const uint16_t shnum = U16(map_ + 48);
  const uint16_t shstrndx = U16(map_ + 50);
  if (phnum != 0 && (phentsize != kProgramHeaderSize ||
                     !Within(phoff, uint64_t{phnum} * kProgramHeaderSize, size))) {
    return malformed("program headers outside the file");
  }
  if (shnum != 0 && (shentsize != kSectionHeaderSize ||
                     !Within(shoff, uint64_t{shnum} * kSectionHeaderSize, size))) {
    return malformed("section headers outside the file");
  }
  // Must be set before the section loop, where GetSectionAddress reads the program headers.
  program_headers_ = phnum != 0 ? map_ + phoff : nullptr;
  program_header_count_ = phnum;
  // A file without sections is valid and leaves both lists empty.
  if (shnum == 0) return true;
  if (shstrndx >= shnum) return malformed("section name table index out of range");

  // Copies the ten 32-bit words of a section header, so the order in `fields` must be the order in
  // the file. `i` must be below shnum; header 3 starts at shoff + 120.
  auto header = [&](uint16_t i) {
    const std::byte* p = map_ + shoff + size_t{i} * kSectionHeaderSize;
    ElfSection32 s{};
    uint32_t* fields[] = {&s.sh_name, &s.sh_type, &s.sh_flags, &s.sh_addr,      &s.sh_offset,
                          &s.sh_size, &s.sh_link, &s.sh_info,  &s.sh_addralign, &s.sh_entsize};
    for (size_t f = 0; f < std::size(fields); ++f) *fields[f] = U32(p + 4 * f);
    return s;
  };
  const ElfSection32 names = header(shstrndx);
  // A NOBITS section has no bytes in the file and so cannot hold the names.
  if (names.sh_type == kShtNobits || !Within(names.sh_offset, names.sh_size, size)) {
    return malformed("section name table outside the file");
  }
  const char* name_table = reinterpret_cast<const char*>(map_ + names.sh_offset);
  for (uint16_t i = 0; i < shnum; ++i) {
    const ElfSection32 s = header(i);
    // An empty name table is accepted if the section's name offset is 0 as well; its name then
    // stays blank. Passing this test also means that the subtraction below cannot wrap.
    if (s.sh_name >= names.sh_size && !(s.sh_name == 0 && names.sh_size == 0)) {
      return malformed("section name outside the name table");
    }
    const size_t name_room = names.sh_size - s.sh_name;
    // Looks for the terminator only inside the table: with 20 bytes and offset 15, five bytes are
    // searched. The unbounded string copy below relies on it having been found.
    const void* end =
        name_room == 0 ? nullptr : std::memchr(name_table + s.sh_name, '\0', name_room);
    if (names.sh_size != 0 && end == nullptr) return malformed("section name not terminated");
    ElfLoaderSection section;
    if (names.sh_size != 0) section.name.assign(name_table + s.sh_name);
    const bool nobits = s.sh_type == kShtNobits;
    // The size of a NOBITS section is memory to reserve, not file content, so it is not checked
    // against the file.
    if (!nobits && !Within(s.sh_offset, s.sh_size, size)) {
      return malformed("section data outside the file");
    }
    // NOBITS sections keep their size but have null data, so users must test the pointer before
    // reading.
    section.data = nobits ? nullptr : map_ + s.sh_offset;
    section.size = s.sh_size;
    section.address = GetSectionAddress(s);
    // Address 0 means that no load segment was found, so a section that really loads at 0 also
    // goes to other_.
    const bool loadable =
        !nobits && s.sh_size != 0 && (s.sh_flags & kShfAlloc) != 0 && section.address != 0;
    (loadable ? loadable_ : other_).push_back(std::move(section));
  }
  return true;
}

// Gives the physical load address. A section at file offset 0x1200, in a segment with offset
// 0x1000 and p_paddr 0x08000000, gets 0x08000200. The sums are 64-bit so that they cannot wrap.
uint32_t ElfLoader::GetSectionAddress(const ElfSection32& section) const {
  const uint64_t start = section.sh_offset;
  const uint64_t end = start + section.sh_size;
  for (uint16_t i = 0; i < program_header_count_; ++i) {
    const std::byte* p = program_headers_ + size_t{i} * kProgramHeaderSize;
    const uint32_t type = U32(p);
    const uint64_t p_offset = U32(p + 4);
    const uint32_t p_paddr = U32(p + 12);
    const uint64_t p_filesz = U32(p + 16);
    if (p_offset <= start && end <= p_offset + p_filesz) {
      // The first program header that covers the section decides. If it is not a load segment the
      // result is 0, even when a later one would match.
      return type == kPtLoad ? static_cast<uint32_t>(start - p_offset + p_paddr) : 0;
    }
  }
  return 0;
}

// The first match wins, and other_ is searched before loadable_. The result is a copy, but its
// data still points into the mapping and must not outlive the loader.
std::optional<ElfLoader::ElfLoaderSection> ElfLoader::GetSectionByName(
    std::string_view name) const {
  for (const auto* list : {&other_, &loadable_}) {
    for (const ElfLoaderSection& section : *list) {
      if (section.name == name) return section;
    }
  }
  return std::nullopt;
}

// Reads only the first note in `bytes`. The spans in the result point into the caller's memory.
std::optional<ElfNote> ElfLoader::ParseElfNotes(pw::span<const std::byte> bytes) {
  if (bytes.size() < 12) return std::nullopt;
  ElfNote note;
  note.name_size = U32(bytes.data());
  note.descriptor_size = U32(bytes.data() + 4);
  note.type = U32(bytes.data() + 8);
  // The name is padded to a multiple of four: size 5 takes 8 bytes, so the descriptor starts at
  // 20. In 32 bits a huge name size would wrap to a small offset.
  const uint64_t descriptor_at = 12 + ((uint64_t{note.name_size} + 3) & ~uint64_t{3});
  // This bounds the name too, since the descriptor starts at or after the end of the name.
  if (!Within(descriptor_at, note.descriptor_size, bytes.size())) return std::nullopt;
  note.name = bytes.subspan(12, note.name_size);
  note.descriptor = bytes.subspan(static_cast<size_t>(descriptor_at), note.descriptor_size);
  return note;
}

// For ".abc" the load address comes from the section ".note.load_address.abc". Both sections must
// exist, and the note's address replaces the one found through the program headers.
std::optional<ElfLoader::ElfLoaderSection> ElfLoader::GetFirmwareFromSection(
    std::string_view name) const {
  std::optional<ElfLoaderSection> section = GetSectionByName(name);
  std::optional<ElfLoaderSection> note_section =
      GetSectionByName(".note.load_address" + std::string(name));
  if (!section.has_value() || !note_section.has_value() || note_section->data == nullptr) {
    return std::nullopt;
  }
  std::optional<ElfNote> note =
      ParseElfNotes(pw::span<const std::byte>(note_section->data, note_section->size));
  if (!note.has_value() || note->descriptor.size() < 4) {
    SUP_LOG(ERROR, "Malformed load-address note for section %.*s", static_cast<int>(name.size()),
            name.data());
    return std::nullopt;
  }
  section->address = U32(note->descriptor.data());
  return section;
}

}  // namespace elf_loader

pw::Result<std::shared_ptr<pw::tokenizer::Detokenizer>> GetDetokenizerFromElfFile(
    const std::string& path) {
  // Declared outside the block because it must outlive the loader, whose mapping and descriptor
  // are released at the closing brace.
  std::optional<pw::Result<pw::tokenizer::Detokenizer>> built;
  {
    elf_loader::ElfLoader elf(path);
    std::optional<elf_loader::ElfLoader::ElfLoaderSection> section =
        elf.GetSectionByName(".pw_tokenizer.entries");
    // A file that failed to open or parse also ends here, as NotFound, because its lists are
    // empty.
    if (!section.has_value() || section->data == nullptr) {
      SUP_LOG(WARN, "MCU Token database section not found in ELF file");
      return pw::Status::NotFound();
    }
    built = pw::tokenizer::Detokenizer::FromElfSection(
        pw::span<const std::byte>(section->data, section->size));
  }
  if (!built->ok()) {
    SUP_LOG(ERROR, "MCU detokenizer creation from section failed: %s", built->status().str());
    return built->status();
  }
  SUP_LOG(DEBUG, "Detokenizer initialized successfully");
  return std::make_shared<pw::tokenizer::Detokenizer>(std::move(**built));
}

pw::Status VerifyNotSigned(const std::byte* data, uint32_t size) {
  static constexpr char kSignedMagic[4] = {'C', 'H', 'R', 'E'};
  // The size test comes first so that bytes 1024 to 1027 can be read. Images below 6144 bytes pass
  // without a look at the magic.
  if (size >= 6144 && std::memcmp(data + 1024, kSignedMagic, sizeof(kSignedMagic)) == 0) {
    SUP_LOG(ERROR, "Signed images are no longer supported");
    return pw::Status::FailedPrecondition();
  }
  return pw::OkStatus();
}

BinaryImageLoader::~BinaryImageLoader() { Unmap(); }

// The assignment calls Unmap, which reads image_, so the members need their default values before
// this body runs.
BinaryImageLoader::BinaryImageLoader(BinaryImageLoader&& other) noexcept {
  *this = std::move(other);
}

BinaryImageLoader& BinaryImageLoader::operator=(BinaryImageLoader&& other) noexcept {
  // Without this test a self-move would unmap the image and lose it.
  if (this == &other) return *this;
  Unmap();
  // Exchanging empties the source, so the mapping is released once. The mapping does not move, so
  // the spans taken over still point to the right bytes.
  image_ = std::exchange(other.image_, nullptr);
  file_size_ = std::exchange(other.file_size_, 0);
  boot_image_offset_ = std::exchange(other.boot_image_offset_, 0);
  token_database_ = std::exchange(other.token_database_, {});
  manifest_ = std::exchange(other.manifest_, {});
  detokenizer_ = std::move(other.detokenizer_);
  status_ = other.status_;
  return *this;
}

// munmap needs file_size_, so it runs before the reset. The spans are cleared as they would point
// to unmapped memory; status_ and detokenizer_ are left alone.
void BinaryImageLoader::Unmap() {
  if (image_ != nullptr) munmap(const_cast<std::byte*>(image_), file_size_);
  image_ = nullptr;
  file_size_ = 0;
  boot_image_offset_ = 0;
  token_database_ = {};
  manifest_ = {};
}

// Returns a loader in every case; the outcome is in status_, and a failed one holds no mapping.
BinaryImageLoader BinaryImageLoader::Load(const std::string& path) {
  BinaryImageLoader loader;
  const int fd = OpenReadOnly(path);
  if (fd < 0) {
    SUP_LOG(ERROR, "Failed to open MCU firmware");
    loader.status_ = pw::Status::NotFound();
    return loader;
  }
  const uint64_t size = getFileSize(fd);
  void* map = size == 0 ? MAP_FAILED
                        : mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
  // errno is saved here because close may overwrite it. The mapping stays valid after the
  // descriptor is closed.
  const int map_error = size == 0 ? EINVAL : errno;
  close(fd);
  if (map == MAP_FAILED) {
    SUP_LOG(ERROR, "Failed to mmap MCU firmware: %s", strerror(map_error));
    loader.status_ = pw::Status::Internal();
    return loader;
  }
  loader.image_ = static_cast<const std::byte*>(map);
  loader.file_size_ = static_cast<size_t>(size);
  const size_t file_size = loader.file_size_;

  // Capped, not cut to 32 bits: a size of 2^32 + 10 would otherwise turn into 10 and skip the
  // magic test.
  const pw::Status signed_check =
      VerifyNotSigned(loader.image_, static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
  if (!signed_check.ok()) {
    loader.Unmap();
    loader.status_ = signed_check;
    return loader;
  }
  if (path.rfind(kVendorFirmwareDirectory, 0) == 0 || path.rfind(kApexFirmwareDirectory, 0) == 0) {
    SUP_LOG(INFO, "Loading built-in unsigned firmware");
  } else if (!android::base::GetBoolProperty("ro.debuggable", false)) {
    // A missing ro.debuggable property counts as false and leads here too.
    SUP_LOG(ERROR, "Tried to load unsigned firmware on a user build");
    loader.Unmap();
    loader.status_ = pw::Status::Unauthenticated();
    return loader;
  } else {
    SUP_LOG(INFO, "Loading unsigned firmware on a debug build");
  }

  const std::byte* image = loader.image_;
  uint64_t off = 0;
  // Unmaps before it sets the status, which also clears a token span found earlier. `loader` is
  // captured by reference, so it has to be moved out explicitly.
  auto fail = [&](pw::Status status) {
    loader.Unmap();
    loader.status_ = status;
    return std::move(loader);
  };
  // At least one byte must follow the 16-byte header; a shorter file is treated as having no
  // block.
  if (file_size > 16 && std::memcmp(image, "TKDB", 4) == 0) {
    const uint32_t s1 = U32(image + 8);
    if (!Within(16, s1, file_size)) {
      SUP_LOG(ERROR, "Token database size %u B exceeds file size %zu B for %s", s1, file_size,
              path.c_str());
      return fail(pw::Status::Internal());
    }
    // With a size of 47 the span covers bytes 16 to 62 and the next block is expected at 63.
    loader.token_database_ = pw::span<const std::byte>(image + 16, s1);
    off = uint64_t{s1} + 16;
  }
  // Without a token block `off` is still 0, so the manifest may come first. The order is fixed: a
  // token block behind the manifest counts as boot image.
  if (off + 16 < file_size && std::memcmp(image + off, "MNFT", 4) == 0) {
    const uint32_t s2 = U32(image + off + 8);
    if (!Within(off + 16, s2, file_size)) {
      SUP_LOG(ERROR, "Manifest size %u B exceeds file size %zu B for %s", s2, file_size,
              path.c_str());
      return fail(pw::Status::Internal());
    }
    loader.manifest_ = pw::span<const std::byte>(image + off + 16, s2);
    off += uint64_t{s2} + 16;
  }
  if (off > file_size) {
    SUP_LOG(ERROR, "Boot image offset %zu B exceeds file size %zu B for %s",
            static_cast<size_t>(off), file_size, path.c_str());
    return fail(pw::Status::Internal());
  }
  // The offset equals the file size when the blocks fill the file, which leaves an empty boot
  // image.
  loader.boot_image_offset_ = static_cast<size_t>(off);
  loader.status_ = pw::OkStatus();
  return loader;
}

// Built on first use and then shared with later callers. A failure is not remembered, so the next
// call tries again.
std::shared_ptr<pw::tokenizer::Detokenizer> BinaryImageLoader::GetDetokenizer() {
  if (detokenizer_ != nullptr) return detokenizer_;
  if (token_database_.empty()) {
    SUP_LOG(DEBUG, "Binary image does not have a token database");
    return nullptr;
  }
  pw::Result<pw::tokenizer::Detokenizer> built =
      pw::tokenizer::Detokenizer::FromBinary(token_database_);
  if (!built.ok()) {
    SUP_LOG(ERROR, "MCU Token database creation failed");
    return nullptr;
  }
  SUP_LOG(DEBUG, "Token database entries: %d",
          static_cast<int>(built->database().entries().size() & 0x1FFFFFFF));
  detokenizer_ = std::make_shared<pw::tokenizer::Detokenizer>(std::move(*built));
  SUP_LOG(DEBUG, "Detokenizer initialized successfully");
  return detokenizer_;
}

}  // namespace mcu_supervisord
