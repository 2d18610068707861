/*
 * Checks the note parser against notes built in memory, and the running program's ID against the
 * bytes of its own file. AppendNote can write a descriptor size that differs from the real one,
 * which lets a test build a note whose header lies.
 */
#include "boot/build_id.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

// One ELF note: sizes, type, name and descriptor, each padded to 4 bytes.
void AppendNote(std::vector<std::byte>& out, std::string name_with_nul, uint32_t type,
                std::vector<uint8_t> desc, uint32_t desc_size_field = UINT32_MAX) {
  // Writes the low byte first, the order in which ReadWord reads a word on a little-endian host.
  auto word = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::byte((v >> (8 * i)) & 0xFF));
  };
  word(static_cast<uint32_t>(name_with_nul.size()));
  // UINT32_MAX stands for "use the real size"; any other value goes into the header as it is.
  word(desc_size_field == UINT32_MAX ? static_cast<uint32_t>(desc.size()) : desc_size_field);
  word(type);
  for (char c : name_with_nul) out.push_back(std::byte(c));
  while (out.size() % 4) out.push_back(std::byte{0});
  for (uint8_t b : desc) out.push_back(std::byte(b));
  while (out.size() % 4) out.push_back(std::byte{0});
}

std::vector<uint8_t> Bytes(pw::span<const std::byte> s) {
  std::vector<uint8_t> v;
  for (std::byte b : s) v.push_back(static_cast<uint8_t>(b));
  return v;
}

TEST(BuildIdTest, FindsTheGnuBuildIdNoteAmongOthers) {
  const std::vector<uint8_t> id = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                   11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  std::vector<std::byte> notes;
  // The explicit length keeps the NUL in the string, so the name size is 4, as the parser
  // requires.
  AppendNote(notes, std::string("GNU\0", 4), 1, {0, 0, 0, 0, 3, 0, 0, 0});   // ABI tag
  // The 13-byte name is padded to 16, so the next note is found only if the parser steps by
  // aligned sizes.
  AppendNote(notes, std::string("load_address\0", 13), 3, {0, 0, 0x40, 0});  // type 3, other name
  AppendNote(notes, std::string("GNU\0", 4), 3, id);
  EXPECT_EQ(Bytes(vek::boot::FindGnuBuildIdInNotes(notes)), id);
}

TEST(BuildIdTest, MalformedNotesGiveNoId) {
  std::vector<std::byte> truncated;
  AppendNote(truncated, std::string("GNU\0", 4), 3, {1, 2, 3, 4, 5, 6, 7, 8});
  // The header still says 8 descriptor bytes but 4 are left. With 8 bytes after the header, the
  // raw size test passes and the test that adds the name's 4 bytes rejects the note.
  truncated.resize(truncated.size() - 4);
  EXPECT_TRUE(vek::boot::FindGnuBuildIdInNotes(truncated).empty());

  std::vector<std::byte> huge;
  // This size would round up to 0 in 32-bit arithmetic; the raw size test stops it.
  AppendNote(huge, std::string("GNU\0", 4), 3, {1, 2, 3, 4}, 0xFFFFFFFE);
  EXPECT_TRUE(vek::boot::FindGnuBuildIdInNotes(huge).empty());

  EXPECT_TRUE(vek::boot::FindGnuBuildIdInNotes({}).empty());
}

TEST(BuildIdTest, RunningImageHasTheIdOfItsFile) {
  const auto id = vek::boot::GnuBuildId();
  ASSERT_EQ(id.size(), 20u);
  // The same bytes follow the note header in the program's file.
  std::ifstream file("/proc/self/exe", std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // Name size 4, descriptor size 0x14 (20), type 3, then the name. The length 16 is given because
  // the literal holds NULs.
  const std::string header("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
  const size_t at = image.find(header);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(std::memcmp(image.data() + at + header.size(), id.data(), id.size()), 0);
}

}  // namespace
