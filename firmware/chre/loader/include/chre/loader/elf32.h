#pragma once

// The parts of the 32-bit ARM ELF format the nanoapp loader reads, and
// bounded readers over an image in memory. Every read names the offset and
// the size it needs; a read outside the image fails instead of touching it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chre::elf32 {

inline constexpr uint8_t kMagic[4] = {0x7F, 'E', 'L', 'F'};
inline constexpr uint16_t kTypeSharedObject = 3;
inline constexpr uint16_t kMachineArm = 40;
inline constexpr uint32_t kVersionCurrent = 1;

// Program header types.
inline constexpr uint32_t kPtLoad = 1;
inline constexpr uint32_t kPtDynamic = 2;

// Dynamic tags.
inline constexpr int32_t kDtNull = 0;
inline constexpr int32_t kDtPltRelSize = 2;
inline constexpr int32_t kDtRela = 7;
inline constexpr int32_t kDtRel = 17;
inline constexpr int32_t kDtRelSize = 18;
inline constexpr int32_t kDtJmpRel = 23;

// Relocation types.
inline constexpr uint8_t kRelAbs32 = 2;
inline constexpr uint8_t kRelCopy = 20;
inline constexpr uint8_t kRelGlobDat = 21;
inline constexpr uint8_t kRelJumpSlot = 22;
inline constexpr uint8_t kRelRelative = 23;

struct Header {
  uint8_t ident[16];
  uint16_t type;
  uint16_t machine;
  uint32_t version;
  uint32_t entry;
  uint32_t phoff;
  uint32_t shoff;
  uint32_t flags;
  uint16_t ehsize;
  uint16_t phentsize;
  uint16_t phnum;
  uint16_t shentsize;
  uint16_t shnum;
  uint16_t shstrndx;
};
static_assert(sizeof(Header) == 52);

struct ProgramHeader {
  uint32_t type;
  uint32_t offset;
  uint32_t vaddr;
  uint32_t paddr;
  uint32_t filesz;
  uint32_t memsz;
  uint32_t flags;
  uint32_t align;
};
static_assert(sizeof(ProgramHeader) == 32);

struct SectionHeader {
  uint32_t name;
  uint32_t type;
  uint32_t flags;
  uint32_t addr;
  uint32_t offset;
  uint32_t size;
  uint32_t link;
  uint32_t info;
  uint32_t addralign;
  uint32_t entsize;
};
static_assert(sizeof(SectionHeader) == 40);

struct Symbol {
  uint32_t name;
  uint32_t value;
  uint32_t size;
  uint8_t info;
  uint8_t other;
  uint16_t shndx;
};
static_assert(sizeof(Symbol) == 16);

struct Rel {
  uint32_t offset;
  uint32_t info;
  uint8_t type() const { return static_cast<uint8_t>(info & 0xFF); }
  uint32_t symbol() const { return info >> 8; }
};
static_assert(sizeof(Rel) == 8);

struct Dyn {
  int32_t tag;
  uint32_t value;
};
static_assert(sizeof(Dyn) == 8);

// True when [offset, offset + size) lies within `length` bytes (no overflow).
inline bool InBounds(uint64_t offset, uint64_t size, uint64_t length) {
  return offset <= length && size <= length - offset;
}

// Reads a T at `offset` of `bytes`; false (nothing read) outside `length`.
template <typename T>
bool Read(const uint8_t* bytes, size_t length, uint64_t offset, T* out) {
  if (!InBounds(offset, sizeof(T), length)) return false;
  std::memcpy(out, bytes + offset, sizeof(T));
  return true;
}

// The NUL-terminated text at `offset` of a string table of `length` bytes,
// or null when the offset is outside it or no NUL ends the text inside it.
inline const char* StringAt(const char* table, size_t length, uint32_t offset) {
  if (offset >= length) return nullptr;
  if (std::memchr(table + offset, '\0', length - offset) == nullptr) return nullptr;
  return table + offset;
}

}  // namespace chre::elf32
