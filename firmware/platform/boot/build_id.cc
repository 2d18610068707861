/*
 * Finds the build ID of the running image by walking ELF notes. One parser serves both builds: the
 * MCU gives it the section bounded by two linker symbols, the host each PT_NOTE segment of the
 * program until one yields an ID. The result is a view into the notes themselves, not a copy.
 */
#include "boot/build_id.h"

#include <cstdint>
#include <cstring>

#if defined(VEK_HOST)
#include <link.h>
#endif

namespace vek::boot {
namespace {

constexpr uint32_t kNoteGnuBuildId = 3;
constexpr char kGnuName[] = "GNU";  // with its NUL: the note's name size is 4

// Copies the word out, so p needs no alignment; the value is read in the machine's own byte order.
uint32_t ReadWord(const std::byte* p) {
  uint32_t value;
  std::memcpy(&value, p, sizeof(value));
  return value;
}

constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace

pw::span<const std::byte> FindGnuBuildIdInNotes(pw::span<const std::byte> notes) {
  size_t offset = 0;
  // The 12 bytes are the three header words. The size tests below keep offset at or below
  // notes.size(), so this subtraction cannot wrap.
  while (notes.size() - offset >= 12) {
    const uint32_t name_size = ReadWord(notes.data() + offset);
    const uint32_t desc_size = ReadWord(notes.data() + offset + 4);
    const uint32_t type = ReadWord(notes.data() + offset + 8);
    const size_t left = notes.size() - offset - 12;
    // The raw sizes are tested before any rounding: with a 32-bit size_t, Align4(0xFFFFFFFE) wraps
    // to 0 and would pass the next test.
    if (name_size > left || desc_size > left) break;
    // The padding must be present too. The first half keeps the subtraction in the second from
    // wrapping.
    if (Align4(name_size) > left || Align4(desc_size) > left - Align4(name_size)) break;
    const std::byte* name = notes.data() + offset + 12;
    const std::byte* desc = name + Align4(name_size);
    if (type == kNoteGnuBuildId && name_size == sizeof(kGnuName) &&
        std::memcmp(name, kGnuName, sizeof(kGnuName)) == 0) {
      return pw::span<const std::byte>(desc, desc_size);
    }
    offset += 12 + Align4(name_size) + Align4(desc_size);
  }
  return {};
}

#if defined(VEK_MCU)

// Bounds of `.note.gnu.build-id`, written by the linker script.
extern "C" const std::byte vek_boot_gnu_build_id_start[];
extern "C" const std::byte vek_boot_gnu_build_id_end[];

pw::span<const std::byte> GnuBuildId() {
  return FindGnuBuildIdInNotes(
      pw::span<const std::byte>(vek_boot_gnu_build_id_start, vek_boot_gnu_build_id_end));
}

#else

// The host image's note, found through its program headers (the first object
// dl_iterate_phdr reports is the program itself).
pw::span<const std::byte> GnuBuildId() {
  // The search runs once, on the first call; later calls return the same span.
  static const pw::span<const std::byte> build_id = [] {
    pw::span<const std::byte> found;
    dl_iterate_phdr(
        [](struct dl_phdr_info* info, size_t, void* data) -> int {
          auto* result = static_cast<pw::span<const std::byte>*>(data);
          for (ElfW(Half) i = 0; i < info->dlpi_phnum && result->empty(); ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_NOTE) continue;
            *result = FindGnuBuildIdInNotes(pw::span<const std::byte>(
                reinterpret_cast<const std::byte*>(info->dlpi_addr + ph.p_vaddr), ph.p_memsz));
          }
          // A nonzero return ends dl_iterate_phdr, so shared libraries are not searched.
          return 1;  // only the program itself
        },
        &found);
    return found;
  }();
  return build_id;
}

#endif

}  // namespace vek::boot
