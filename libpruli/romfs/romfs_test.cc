/*
 * Checks the ROM volume reader against images built in memory by RomImage. The fixture gives each
 * test a fresh glue context with a ROM context attached and checks at the end that nothing
 * allocated through the fake host is left. The tests go from name lookup in a bare volume, through
 * installing and clearing volumes in the context's slots, to images that must be refused. Refusals
 * are checked by return code and by the slot staying empty.
 */
#include "romfs/romfs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "log/log.h"
#include "romfs/romfs_image.h"
#include "testing/fake_host.h"

namespace {

using pruli::testing::RomImage;

// The order here is not the record order, since RomImage sorts by name hash; tests look files up
// by name or by record position, never by list index. The file without bytes covers zero-length
// data.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"face.svgml", "<svg/>"}, {"fonts/a.ttf", "TTF-bytes"}, {"img/bg.png", "PNG-data-here"}, {"empty", ""}};

// Takes the length from the record, as file data has no terminator. The record must be a found
// one.
std::string Data(const uint8_t* record) {
  return std::string(reinterpret_cast<const char*>(get_romfs_file_buffer(record)), get_romfs_file_length(record));
}

class RomfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = glueCreate(nullptr);
    romfs = create_romfs_context(ctx);
    ASSERT_NE(romfs, nullptr);
    glueSetRomfsContext(ctx, romfs);
  }
  // The order matters: deleting the ROM context must itself clear the pointer held by the glue
  // context, which is still alive to be asked. Only after glueDelete may the host's count of
  // outstanding allocations be zero.
  void TearDown() override {
    delete_romfs_context(romfs);
    EXPECT_EQ(glueGetRomfsContext(ctx), nullptr);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
  }
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  romfs_context* romfs = nullptr;
};

TEST_F(RomfsTest, FindRomFileOnAGeneratedImage) {
  RomImage image(kFiles);
  ASSERT_NE(image.data(), nullptr);
  romfs_volume volume = image.volume();
  for (const auto& [name, content] : kFiles) {
    const uint8_t* record = find_rom_file(&volume, name.data(), static_cast<int>(name.size()));
    ASSERT_NE(record, nullptr) << name;
    EXPECT_EQ(Data(record), content) << name;
    // The builder stores the negated record index, so the four files carry -1 to -4.
    EXPECT_LT(get_romfs_file_descriptor(record), 0);
  }
  EXPECT_EQ(find_rom_file(&volume, "nothing", 7), nullptr);
  // The last record's data follows it.
  const uint8_t* last = image.data() + kFiles.size() * kRomRecordSize;
  EXPECT_EQ(get_romfs_file_buffer(last), last + kRomRecordSize);
  // A record without data location counts as absent.
  image.Put32(kFiles.size() * kRomRecordSize + kRomLocationOffset, 0);
  int found = 0;
  for (const auto& [name, content] : kFiles) {
    found += find_rom_file(&volume, name.data(), static_cast<int>(name.size())) != nullptr;
  }
  // Only the file whose hash sorts last lost its location, so three of the four names are still
  // found.
  EXPECT_EQ(found, static_cast<int>(kFiles.size()) - 1);
}

TEST_F(RomfsTest, VolumesInSlots) {
  // Build time 0 makes the logged volume name predictable: the epoch, 01.01.1970 00:00:00.
  RomImage first(kFiles, 0);
  RomImage second({{"face.svgml", "other"}, {"only/here", "x"}});
  romfs_volume volumes[2] = {first.volume(), second.volume()};
  ASSERT_EQ(set_romfs_volumes(romfs, 2, volumes), 0);
  EXPECT_TRUE(host.Logged("PRULI: set_rom_files 0: 0:/ROMFILES/01.01.1970/00:00:00"));
  EXPECT_EQ(get_rom_volumes_count(romfs), 2);
  // Four files plus the header record, which counts as record 0; valid indexes are therefore 0 to
  // 4, and 5 fails below.
  EXPECT_EQ(get_rom_files_count(romfs, 0), 5);
  EXPECT_EQ(has_romfs_volume(romfs, 1), 1);
  int index = -1;
  const uint8_t* record = find_rom_file_from_all_volumes(romfs, "face.svgml", &index);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(index, 0);  // the first volume wins
  EXPECT_EQ(Data(record), "<svg/>");
  record = find_rom_file_from_all_volumes(romfs, "only/here", &index);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(get_romfs_volume_number(romfs, record), 1);
  EXPECT_EQ(get_romfs_volume_number(romfs, get_rom_file(romfs, 0, 3)), 0);
  EXPECT_EQ(get_romfs_volume_number(romfs, get_rom_file(romfs, 0, 0)), kRomVolumeNone);  // the header
  int64_t ms;
  EXPECT_EQ(get_romfs_volume_timestamp(romfs, 1, &ms), 0);
  // The header holds seconds and the call yields milliseconds: 1700000000 * 1000.
  EXPECT_EQ(ms, 1700000000000);
  EXPECT_EQ(get_romfs_volume_timestamp(romfs, 3, &ms), 6);
  EXPECT_EQ(get_rom_file(romfs, 0, 5), nullptr);
  EXPECT_EQ(get_error_code(), 9);
  int free_slot = -1;
  EXPECT_EQ(get_free_romfs_volume_index(romfs, &free_slot), 0);
  EXPECT_EQ(free_slot, 2);
  // Slots 0 and 1 are taken already, so filling 2 and 3 leaves none free, and index 4 is out of
  // range.
  set_rom_files(romfs, 2, volumes);
  set_rom_files(romfs, 3, volumes);
  EXPECT_EQ(get_free_romfs_volume_index(romfs, &free_slot), 75);
  EXPECT_EQ(set_rom_files(romfs, 4, volumes), 6);
  // A null volume empties the slot and counts as success.
  EXPECT_EQ(set_rom_files(romfs, 1, nullptr), 0);
  EXPECT_TRUE(host.Logged("PRULI: set_rom_files 1: (null)"));
  EXPECT_EQ(has_romfs_volume(romfs, 1), 0);
}

TEST_F(RomfsTest, WrongVersionIsRefused) {
  RomImage image(kFiles, 0, 0x20000067);
  romfs_volume volume = image.volume();
  EXPECT_EQ(set_rom_files(romfs, 0, &volume), 22);
  EXPECT_TRUE(host.Logged("PRULI: set_rom_files: ROMFS version: 20000067 (should be 20000068), 0:/ROMFILES/"));
  EXPECT_EQ(has_romfs_volume(romfs, 0), 0);
  // A volume without tag or files leaves the slot empty.
  RomImage untagged(kFiles, 0, 0);
  volume = untagged.volume();
  EXPECT_EQ(set_rom_files(romfs, 0, &volume), 0);
  EXPECT_EQ(has_romfs_volume(romfs, 0), 0);
}

TEST_F(RomfsTest, TruncatedOrHostileImagesAreRefused) {
  // Each entry damages a fresh image or only the volume's claimed size; the mapping itself keeps
  // its full length.
  struct Damage {
    const char* what;
    void (*apply)(RomImage&, romfs_volume&);
  } damages[] = {
      {"truncated records", [](RomImage&, romfs_volume& v) { v.size = 3 * kRomRecordSize; }},
      {"shorter than a header", [](RomImage&, romfs_volume& v) { v.size = 50; }},
      {"count beyond image", [](RomImage& i, romfs_volume&) { i.Put16(kRomCountOffset, 0x7FFF); }},
      {"length beyond image",
       [](RomImage& i, romfs_volume&) { i.Put32(kFiles.size() * kRomRecordSize + kRomLengthOffset, 0xFFFFFFF0u); }},
      {"address before image", [](RomImage& i, romfs_volume&) { i.Put32(kRomRecordSize + kRomLocationOffset, 16); }},
      {"address after image",
       [](RomImage& i, romfs_volume& v) {
         // Points the first record exactly at the end of the image. The cast loses nothing because
         // the image is mapped in the low 2 GB.
         i.Put32(kRomRecordSize + kRomLocationOffset,
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(i.data()) + v.size));
         // The first record by hash may be the empty file, so the length is set to 1 to make the
         // data reach one byte past the end.
         i.Put32(kRomRecordSize + kRomLengthOffset, 1);
       }},
      {"wrong descriptor", [](RomImage& i, romfs_volume&) { i.Put32(2 * kRomRecordSize + kRomDescriptorOffset, 5); }},
      {"data cut off", [](RomImage&, romfs_volume& v) { v.size -= 1; }},
  };
  for (const Damage& d : damages) {
    RomImage image(kFiles);
    romfs_volume volume = image.volume();
    d.apply(image, volume);
    // The expectations do not stop the loop, and d.what tells which damage failed.
    EXPECT_EQ(set_rom_files(romfs, 0, &volume), 22) << d.what;
    EXPECT_EQ(has_romfs_volume(romfs, 0), 0) << d.what;
    // Looking up names directly never reads outside the image either.
    for (const auto& [name, content] : kFiles) {
      // The lookup takes the volume without installing it, so it must do its own bounds checks. A
      // name may be missing or still be found, but a found record and its data have to lie within
      // the claimed size.
      const uint8_t* record = find_rom_file(&volume, name.data(), static_cast<int>(name.size()));
      if (record == nullptr) continue;
      ASSERT_GE(record, image.data()) << d.what;
      ASSERT_LE(get_romfs_file_buffer(record) + get_romfs_file_length(record), image.data() + volume.size) << d.what;
    }
  }
}

}  // namespace
