#pragma once

// Compile-time tokens and the token database.
//
// Tokenizing a string literal computes its token at compile time and records
// the string in the image's token database: the ELF section
// ".pw_tokenizer.entries", which the MCU never loads and host tools read.
// Entries lie back to back in the section, each
//
//   u32 magic 0xBAA98DEE, u32 token, u32 domain size, u32 string size,
//   the domain, the string
//
// (little-endian; both sizes count the terminating NUL). A domain groups
// tokens of one kind: log formats use the default domain "", module names
// "pw_log_module_names".
//
// Each entry gets a section of its own (".pw_tokenizer.entries.<line>.<n>"):
// the linker scripts gather them into the one output section. GCC 12 drops
// the section of a static in a template instantiation (a function template,
// a member of a class template or of a generic lambda) and emits the entry in
// ".rodata.<mangled name>" instead, a name ending in "_pw_tokenizer_entry_<n>"
// that the linker scripts gather too. For an instantiation of internal
// linkage GCC names that section only with -fdata-sections, so every build
// compiles the users of these headers with it; the images' link checks fail
// on an entry left outside the database.

#include <cstddef>
#include <cstdint>

#include "pw_tokenizer/hash.h"

namespace pw::tokenizer {

inline constexpr uint32_t kEntryMagic = 0xBAA98DEE;
inline constexpr char kDefaultDomain[] = "";
inline constexpr char kLogModuleNamesDomain[] = "pw_log_module_names";
inline constexpr size_t kEntryHeaderSize = 16;

namespace internal {

template <size_t kDomainSize, size_t kStringSize>
struct __attribute__((packed)) Entry {
  uint32_t magic;
  uint32_t token;
  uint32_t domain_size;
  uint32_t string_size;
  char domain[kDomainSize];
  char string[kStringSize];
};

template <size_t kDomainSize, size_t kStringSize>
constexpr Entry<kDomainSize, kStringSize> MakeEntry(const char (&domain)[kDomainSize],
                                                    const char (&string)[kStringSize]) {
  Entry<kDomainSize, kStringSize> entry{kEntryMagic, Hash(string), kDomainSize,
                                        kStringSize, {},           {}};
  for (size_t i = 0; i < kDomainSize; ++i) entry.domain[i] = domain[i];
  for (size_t i = 0; i < kStringSize; ++i) entry.string[i] = string[i];
  return entry;
}

}  // namespace internal
}  // namespace pw::tokenizer

#define _PW_TOKENIZER_STR2(x) #x
#define _PW_TOKENIZER_STR(x) _PW_TOKENIZER_STR2(x)
#define _PW_TOKENIZER_CONCAT2(a, b) a##b
#define _PW_TOKENIZER_CONCAT(a, b) _PW_TOKENIZER_CONCAT2(a, b)

#if defined(__clang__)
#define _PW_TOKENIZER_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define _PW_TOKENIZER_NO_ASAN
#endif

// Records `string` (a literal) under `domain` (a literal) in the token
// database. A statement; usable in any function.
#define PW_TOKENIZER_RECORD_STRING(domain, string)                                           \
  [[maybe_unused, gnu::used, gnu::aligned(1),                                                \
    gnu::section(".pw_tokenizer.entries." _PW_TOKENIZER_STR(__LINE__) "." _PW_TOKENIZER_STR( \
        __COUNTER__))]] _PW_TOKENIZER_NO_ASAN static constexpr auto                          \
  _PW_TOKENIZER_CONCAT(_pw_tokenizer_entry_, __COUNTER__) =                                  \
      ::pw::tokenizer::internal::MakeEntry(domain, string)

// The token of `string` (a literal) in `domain`, recorded in the database.
#define PW_TOKENIZE_STRING_DOMAIN(domain, string) \
  [&]() -> uint32_t {                             \
    PW_TOKENIZER_RECORD_STRING(domain, string);   \
    return ::pw::tokenizer::Hash(string);         \
  }()

#define PW_TOKENIZE_STRING(string) \
  PW_TOKENIZE_STRING_DOMAIN(::pw::tokenizer::kDefaultDomain, string)
