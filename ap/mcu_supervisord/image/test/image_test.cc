// Image location, the ELF reader on images built for the MCU, binary
// images with their header blocks, token databases and the last-boot path.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "android-base/properties.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using elf_loader::ElfLoader;
using testing::TestRoot;

// Checks the image readers from end to end: bytes are built in memory or read from a fixture,
// written under a device path through the test root, then loaded by that same path. Small helpers
// assemble little-endian words, header blocks and a token database, so a test can corrupt one
// field and leave the rest valid. The root has to exist before anything is written or loaded, and
// a log capture has to exist before the call whose message is checked. Refusals are checked by
// status, empty result or log text.
std::string Fixture(const char* name) {
  std::ifstream in(std::string(SUPERVISOR_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Shifts the bytes out lowest first, so the result doesn't depend on the host's byte order:
// 0x12345678 becomes 78 56 34 12.
std::string Le32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// A block is a 16-byte header followed by its body: magic, a zero word, the body size, and another
// zero word. The size excludes the header, so a 2-byte body takes 18 bytes in the file.
std::string Block(const char* magic, const std::string& body) {
  return std::string(magic, 4) + Le32(0) + Le32(static_cast<uint32_t>(body.size())) + Le32(0) +
         body;
}

// One entry "hello" for token 0x12345678.
std::string TokenDatabase(uint32_t announced = 1) {
  // The explicit lengths keep the embedded zero bytes, which a plain C string would drop. The
  // whole database is 8 + 4 + 4 + 8 + 6 = 30 bytes. Changing the announced count doesn't add
  // entries, so any value but 1 contradicts the data.
  return std::string("TOKENS\0\0", 8) + Le32(announced) + Le32(0) + Le32(0x12345678) + Le32(0) +
         std::string("hello\0", 6);
}

std::string Detokenized(pw::tokenizer::Detokenizer& detokenizer) {
  const std::string message = Le32(0x12345678);
  return detokenizer
      .Detokenize(pw::span<const std::byte>(reinterpret_cast<const std::byte*>(message.data()),
                                            message.size()))
      .value_or("<none>");
}

// With neither file present the lookup still returns the apex path, so a returned location doesn't
// prove that the file exists. Once both exist, the vendor copy is chosen.
TEST(FirmwareLocationTest, VendorDirectoryWinsOverTheApex) {
  TestRoot root;
  McuFirmwareLocation apex = GetMcuFirmwareLocationFromApex("mcu.elf");
  EXPECT_EQ(apex.path, "/apex/com.norvale.zandrelambient/etc/firmware/mcu.elf");
  EXPECT_EQ(apex.name, "mcu.elf");
  root.Write("/vendor/firmware/mcu.elf", "x");
  root.Write("/apex/com.norvale.zandrelambient/etc/firmware/mcu.elf", "y");
  EXPECT_EQ(GetMcuFirmwareLocationFromApex("mcu.elf").path, "/vendor/firmware/mcu.elf");
}

TEST(FirmwareLocationTest, ImageNamesFromTheDevice) {
  TestRoot root;
  vek::android_log::ScopedCapture log;
  EXPECT_FALSE(GetNxpMcuFirmwareName().ok());
  EXPECT_TRUE(log.Contains("failed to read firmware name."));
  EXPECT_FALSE(GetApolloMcuImageElfFileName().ok());
  EXPECT_TRUE(log.Contains("Failed to read the MCU image name"));
  // Nine bytes are written, the seven of the name and two NULs, and the result must have lost
  // both. The next node has no NUL at all and must read just as well.
  root.Write("/sys/devices/virtual/pellak/pellak_comms/firmware_name",
             std::string("nxp.bin\0\0", 9));
  EXPECT_EQ(GetNxpMcuFirmwareName().value_or(""), "nxp.bin");
  root.Write("/proc/device-tree/mcu/main_image", "apollo.elf");
  EXPECT_EQ(GetApolloMcuImageElfFileName().value_or(""), "apollo.elf");
  root.Write("/proc/device-tree/mcu/board_type", std::string("evt1\0", 5));
  EXPECT_EQ(getMcuBoardType().value_or(""), "evt1");
}

class ElfImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.Write("/vendor/firmware/image.elf", Fixture("image.elf"));
    root_.Write("/vendor/firmware/image_no_note.elf", Fixture("image_no_note.elf"));
  }
  TestRoot root_;
};

TEST_F(ElfImageTest, LoadableSectionsUseTheirPhysicalAddress) {
  ElfLoader elf("/vendor/firmware/image.elf");
  ASSERT_TRUE(elf.ok());
  std::vector<std::string> loadable;
  for (const auto& section : elf.loadable()) loadable.push_back(section.name);
  EXPECT_EQ(loadable, (std::vector<std::string>{".text", ".tbl_bin"}));
  EXPECT_EQ(elf.loadable()[0].address, 0x08000000u);
  // The address comes from the program header that holds the section's file range, which is where
  // the bytes are stored and not where they run.
  EXPECT_EQ(elf.loadable()[1].address, 0x08020000u);  // not its run address
  ASSERT_EQ(elf.loadable()[1].size, 8u);
  // Copied instead of read through a cast pointer, because section data points into the mapped
  // file and needn't be aligned for a 32-bit read.
  uint32_t first;
  std::memcpy(&first, elf.loadable()[1].data, 4);
  EXPECT_EQ(first, 0x11111111u);
  // Covered only by the note segment: address 0, not loadable.
  auto note_only = elf.GetSectionByName(".note.only_note");
  ASSERT_TRUE(note_only.has_value());
  EXPECT_EQ(note_only->address, 0u);
  // A .bss section takes no bytes in the file, so it is found by name but has null data. Code that
  // walks the sections must test the pointer before reading.
  auto bss = elf.GetSectionByName(".bss");
  ASSERT_TRUE(bss.has_value());
  EXPECT_EQ(bss->data, nullptr);
  EXPECT_FALSE(elf.GetSectionByName(".missing").has_value());
}

TEST_F(ElfImageTest, StageSectionTakesTheAddressOfItsNote) {
  {
    ElfLoader elf("/vendor/firmware/image.elf");
    auto stage = elf.GetFirmwareFromSection(".tbl_bin");
    ASSERT_TRUE(stage.has_value());
    // The note's address replaces the 0x08020000 that the program header gives this same section,
    // while the size stays that of the section itself.
    EXPECT_EQ(stage->address, 0x08040000u);
    EXPECT_EQ(stage->size, 8u);
    EXPECT_FALSE(elf.GetFirmwareFromSection(".text").has_value());  // no note
  }
  ElfLoader without_note("/vendor/firmware/image_no_note.elf");
  ASSERT_TRUE(without_note.ok());
  EXPECT_TRUE(without_note.GetSectionByName(".tbl_bin").has_value());
  // Without a note the stage lookup gives nothing and doesn't fall back to the program header's
  // address, although the section itself is there.
  EXPECT_FALSE(without_note.GetFirmwareFromSection(".tbl_bin").has_value());
}

TEST_F(ElfImageTest, TokenDatabaseFromTheEntriesSection) {
  auto detokenizer = GetDetokenizerFromElfFile("/vendor/firmware/image.elf");
  ASSERT_TRUE(detokenizer.ok());
  EXPECT_EQ(Detokenized(**detokenizer), "hello");
  // Keeps just the 52-byte ELF32 header, so no token section can be found and the result is an
  // error, not an empty detokenizer.
  root_.Write("/vendor/firmware/plain.elf", Fixture("image.elf").substr(0, 52));
  EXPECT_EQ(GetDetokenizerFromElfFile("/vendor/firmware/plain.elf").status(),
            pw::Status::NotFound());
}

TEST_F(ElfImageTest, MalformedFilesAreRefusedWhole) {
  vek::android_log::ScopedCapture log;
  const std::string image = Fixture("image.elf");
  // Each row breaks one thing in a good image. Byte 32 holds the section table offset, byte 28 the
  // program table offset, and byte 4 the class, where 2 means 64-bit. The 40-byte file is shorter
  // than the ELF32 header.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"truncated", image.substr(0, image.size() / 2)},
      {"short", image.substr(0, 40)},
      {"section table past the end", image.substr(0, 32) + Le32(0xFFFFFF00) + image.substr(36)},
      {"program table past the end", image.substr(0, 28) + Le32(0x7FFFFFF0) + image.substr(32)},
      {"64-bit", image.substr(0, 4) + '\x02' + image.substr(5)},
  };
  for (const auto& c : cases) {
    root_.Write("/vendor/firmware/bad.elf", c.bytes);
    ElfLoader elf("/vendor/firmware/bad.elf");
    EXPECT_FALSE(elf.ok()) << c.name;
    // Both lists must be empty too, so that a caller who skips ok() never sees sections from a
    // half-read file.
    EXPECT_TRUE(elf.loadable().empty() && elf.other().empty()) << c.name;
  }
  ElfLoader missing("/vendor/firmware/none.elf");
  EXPECT_FALSE(missing.ok());
  EXPECT_TRUE(log.Contains("Failed to open file '/vendor/firmware/none.elf'"));
}

TEST(ElfNotesTest, NotesMustHoldTheirNameAndDescriptor) {
  const std::string note = Le32(4) + Le32(4) + Le32(elf_loader::kLoadAddressNoteType) +
                           std::string("VEK\0", 4) + Le32(0x1000);
  auto bytes = [](const std::string& s) {
    return pw::span<const std::byte>(reinterpret_cast<const std::byte*>(s.data()), s.size());
  };
  auto parsed = ElfLoader::ParseElfNotes(bytes(note));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->type, 0x00ac00acu);
  EXPECT_EQ(parsed->descriptor.size(), 4u);
  // The whole note is 12 + 4 + 4 = 20 bytes, so 19 cut off the last descriptor byte.
  EXPECT_FALSE(ElfLoader::ParseElfNotes(bytes(note.substr(0, 19))).has_value());
  // Rounding 0xFFFFFFFF up to a multiple of 4 wraps to 0 in 32 bits. The note would then seem to
  // need 12 + 0 + 4 = 16 bytes, exactly what is given, so the size check must not wrap.
  EXPECT_FALSE(
      ElfLoader::ParseElfNotes(bytes(Le32(0xFFFFFFFF) + Le32(4) + Le32(0) + "abcd")).has_value());
}

TEST(BinaryImageTest, HeaderBlocksAndBootImage) {
  TestRoot root;
  const std::string manifest("\x12\x00", 2);
  root.Write("/vendor/firmware/both.bin",
             Block("TKDB", TokenDatabase()) + Block("MNFT", manifest) + "BOOT");
  BinaryImageLoader both = BinaryImageLoader::Load("/vendor/firmware/both.bin");
  ASSERT_EQ(both.status(), pw::OkStatus());
  EXPECT_EQ(both.token_database().size(), TokenDatabase().size());
  EXPECT_EQ(both.manifest().size(), 2u);
  // The blocks follow each other without padding: 16 + 30 + 16 + 2 = 64, in a file of 68 bytes.
  EXPECT_EQ(both.boot_image_offset(), both.file_size() - 4);
  auto detokenizer = both.GetDetokenizer();
  ASSERT_NE(detokenizer, nullptr);
  EXPECT_EQ(Detokenized(*detokenizer), "hello");
  // Compares pointers, so the second call must hand back the same object and not an equal new one.
  EXPECT_EQ(both.GetDetokenizer(), detokenizer);  // kept

  root.Write("/vendor/firmware/manifest_only.bin", Block("MNFT", manifest) + "BOOT");
  BinaryImageLoader manifest_only = BinaryImageLoader::Load("/vendor/firmware/manifest_only.bin");
  EXPECT_TRUE(manifest_only.token_database().empty());
  // The 16-byte header plus the 2-byte manifest; a manifest may come first when there is no token
  // database.
  EXPECT_EQ(manifest_only.boot_image_offset(), 18u);
  EXPECT_EQ(manifest_only.GetDetokenizer(), nullptr);

  // Exactly 16 bytes: the token-database test needs more.
  root.Write("/vendor/firmware/sixteen.bin", Block("TKDB", ""));
  BinaryImageLoader sixteen = BinaryImageLoader::Load("/vendor/firmware/sixteen.bin");
  ASSERT_EQ(sixteen.status(), pw::OkStatus());
  EXPECT_TRUE(sixteen.token_database().empty());
  // The block isn't recognised, so the whole file counts as the boot image, its 16 header bytes
  // included.
  EXPECT_EQ(sixteen.boot_image_offset(), 0u);

  root.Write("/vendor/firmware/plain.bin", "BOOTIMAGE");
  EXPECT_EQ(BinaryImageLoader::Load("/vendor/firmware/plain.bin").boot_image_offset(), 0u);
}

TEST(BinaryImageTest, RefusedImages) {
  TestRoot root;
  vek::android_log::ScopedCapture log;
  EXPECT_EQ(BinaryImageLoader::Load("/vendor/firmware/none.bin").status(), pw::Status::NotFound());
  // The header announces 1000 bytes but only 2 follow, which makes the 18-byte file named in the
  // log message.
  root.Write("/vendor/firmware/big_tkdb.bin",
             std::string("TKDB", 4) + Le32(0) + Le32(1000) + Le32(0) + "xx");
  EXPECT_EQ(BinaryImageLoader::Load("/vendor/firmware/big_tkdb.bin").status(),
            pw::Status::Internal());
  EXPECT_TRUE(log.Contains("Token database size 1000 B exceeds file size 18 B"));
  // Adding the 16-byte header to this size in 32 bits would wrap to 15, which looks as if it fits
  // in 18 bytes. The check has to hold for the largest size too.
  root.Write("/vendor/firmware/big_mnft.bin",
             std::string("MNFT", 4) + Le32(0) + Le32(0xFFFFFFFF) + Le32(0) + "xx");
  EXPECT_EQ(BinaryImageLoader::Load("/vendor/firmware/big_mnft.bin").status(),
            pw::Status::Internal());
  EXPECT_TRUE(log.Contains("Manifest size 4294967295 B exceeds file size 18 B"));
  // The smallest file that can count as a legacy signed image, with the marker at byte 1024.
  std::string signed_image(6144, '\0');
  std::memcpy(&signed_image[1024], "CHRE", 4);
  root.Write("/vendor/firmware/signed.bin", signed_image);
  EXPECT_FALSE(BinaryImageLoader::Load("/vendor/firmware/signed.bin").status().ok());
  EXPECT_TRUE(log.Contains("Signed images are no longer supported"));
}

TEST(BinaryImageTest, ImagesOutsideTheBuiltInFoldersNeedADebugBuild) {
  TestRoot root;
  root.Write("/data/vendor/mcu/side.bin", "BOOT");
  root.Write("/apex/com.norvale.zandrelambient/etc/firmware/apex.bin", "BOOT");
  EXPECT_EQ(BinaryImageLoader::Load("/data/vendor/mcu/side.bin").status(),
            pw::Status::Unauthenticated());
  EXPECT_EQ(
      BinaryImageLoader::Load("/apex/com.norvale.zandrelambient/etc/firmware/apex.bin").status(),
      pw::OkStatus());
  // Has to come after the refusal above: the same file is loaded again, and only this property has
  // changed.
  ASSERT_TRUE(android::base::SetProperty("ro.debuggable", "1"));
  EXPECT_EQ(BinaryImageLoader::Load("/data/vendor/mcu/side.bin").status(), pw::OkStatus());
}

TEST(TokenDatabaseTest, BinaryDatabasesAreCheckedBeforeUse) {
  TestRoot root;
  vek::android_log::ScopedCapture log;
  // The second row announces two entries but has one string. The third announces 0x10000000
  // entries in a 30-byte database, the fourth changes one letter of the magic, and the last drops
  // the final NUL.
  const struct {
    const char* name;
    std::string database;
    bool valid;
  } cases[] = {
      {"valid", TokenDatabase(), true},
      {"fewer strings than entries",
       std::string("TOKENS\0\0", 8) + Le32(2) + Le32(0) + Le32(1) + Le32(0) + Le32(2) + Le32(0) +
           std::string("one\0", 4),
       false},
      {"entries past the end", TokenDatabase(0x10000000), false},
      {"bad magic", "TOKENX" + TokenDatabase().substr(6), false},
      {"unterminated", TokenDatabase().substr(0, TokenDatabase().size() - 1), false},
  };
  for (const auto& c : cases) {
    root.Write("/vendor/firmware/db.bin", Block("TKDB", c.database) + "BOOT");
    BinaryImageLoader image = BinaryImageLoader::Load("/vendor/firmware/db.bin");
    // A bad database doesn't fail the load, because its contents are checked only when the
    // detokenizer is first asked for. The image can still be used without one.
    ASSERT_EQ(image.status(), pw::OkStatus()) << c.name;
    EXPECT_EQ(image.GetDetokenizer() != nullptr, c.valid) << c.name;
  }
  EXPECT_TRUE(log.Contains("MCU Token database creation failed"));
}

TEST(LastBootPathTest, NinetyOneCharactersAreStoredNinetyTwoAreNot) {
  TestRoot root;
  vek::android_log::ScopedCapture log;
  // The directory prefix is 17 characters long, so 74 more reach the limit of 91 exactly.
  const std::string fits = "/vendor/firmware/" + std::string(91 - 17, 'a');
  const std::string too_long = fits + "b";
  internal::SaveMcuFirmwarePathToProperty(fits);
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, ""), fits);
  internal::SaveMcuFirmwarePathToProperty(too_long);
  // A path that is too long is neither cut short nor stored, and the earlier value stays in place.
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, ""), fits);
  EXPECT_TRUE(log.Contains("exceeds limit of 91 characters."));
  internal::ClearMcuFirmwarePathToProperty();
  // GetProperty returns the default for an empty or missing property, so getting "unset" back
  // shows that the path is gone.
  EXPECT_EQ(android::base::GetProperty(kLastBootFirmwarePathProperty, "unset"), "unset");
}

}  // namespace
}  // namespace mcu_supervisord
