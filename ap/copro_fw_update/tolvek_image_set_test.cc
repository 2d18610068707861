// The installed image set under a test root: the partition table, the flash
// image's ELF patched with the platform information (the ELF fixture is
// checked with binutils' readelf first), the platform files and the version
// files against a version record.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_image_set.h"
#include "pathroot/pathroot.h"
#include "testing/image_fixture.h"

namespace {

void Write(const std::string& path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(path);
  std::ofstream out(vek::pathroot::Resolve(path), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string Image(const char* name) { return std::string(kTolvekImageDir) + name; }

// A 32-bit little-endian ELF of `size` bytes with two program headers at
// 52: the first a plain load, the second at `vaddr` with its block at
// `block`.
std::string Elf32(size_t size, uint32_t vaddr, uint32_t block) {
  std::string elf(size < 116 ? 116 : size, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    dfu_write_le32(reinterpret_cast<uint8_t*>(&elf[at]), v);
  };
  auto put16 = [&](size_t at, uint16_t v) {
    elf[at] = static_cast<char>(v & 0xFF);
    elf[at + 1] = static_cast<char>(v >> 8);
  };
  const char ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::memcpy(&elf[0], ident, sizeof(ident));
  put16(16, 2);   // executable
  put16(18, 40);  // ARM
  put32(20, 1);   // version
  put32(28, 52);  // program headers
  put16(40, 52);  // header size
  put16(42, 32);  // program header size
  put16(44, 2);   // count
  for (int i = 0; i < 2; ++i) {
    const size_t ph = 52 + 32 * i;
    put32(ph + 0, 1);                     // PT_LOAD
    put32(ph + 4, i == 0 ? 256 : block);  // file offset
    put32(ph + 8, i == 0 ? 0x10000000 : vaddr);
    put32(ph + 12, i == 0 ? 0x10000000 : vaddr);
    put32(ph + 16, 20);
    put32(ph + 20, 20);
    put32(ph + 24, 4);
    put32(ph + 28, 4);
  }
  elf.resize(size);  // may cut the headers
  return elf;
}

std::string Readelf(const std::string& path) {
  std::FILE* pipe = ::popen(("readelf -lW '" + path + "' 2>&1").c_str(), "r");
  std::string out;
  char line[256];
  while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr) out += line;
  if (pipe != nullptr) ::pclose(pipe);
  return out;
}

class ImageSetTest : public ::testing::Test {
 protected:
  vek::pathroot::TempRoot root_{"copro_images_"};
  vek::android_log::ScopedCapture log_;
  tolvek_image_set images_;
};

TEST_F(ImageSetTest, PartitionsKeepThePreviousValuesOfMissingChildren) {
  Write(Image("p3.bin"), "abc");
  Write(Image("./partition_1.bin"), "second");
  Write(Image("./partition_table.xml"), R"(<?xml version="1.0"?>
<Flash>
  <Bank_1><Partition_table>
    <no_of_partitions>2</no_of_partitions>
    <Partition><Offset>8192</Offset><img_id>3</img_id><Partition_Name>apps</Partition_Name>
      <Image_Path>p3.bin</Image_Path><size>4096</size>
      <HostSpecificInfo><PartType>1</PartType></HostSpecificInfo></Partition>
    <Partition><img_id>4</img_id><Partition_Name>nvm</Partition_Name></Partition>
  </Partition_table></Bank_1>
</Flash>)");
  ASSERT_EQ(images_.parsePartitionAndSaveFw(), 1);
  const auto& list = images_.fw_resources();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0]->image_id, 3u);
  EXPECT_EQ(list[0]->offset, 8192u);
  EXPECT_EQ(list[0]->data_size, 3u);
  EXPECT_EQ(list[0]->table_size, 4096u);
  EXPECT_EQ(list[0]->erasable, 1);
  EXPECT_EQ(list[1]->image_id, 4u);
  EXPECT_EQ(list[1]->offset, 8192u);         // kept from the partition before
  EXPECT_EQ(list[1]->image_path, "p3.bin");  // and so is its path
  EXPECT_EQ(list[1]->erasable, 0);           // but not the erasable flag
  EXPECT_EQ(list[2]->image_id, kFlashImageId);
  EXPECT_EQ(list[2]->data_size, 0u);  // no flash.bin
  EXPECT_EQ(list[3]->image_id, kPartition1ImageId);
  EXPECT_EQ(list[3]->data_size, 6u);
  EXPECT_TRUE(log_.Contains("File open failed : /vendor/firmware_mnt/image/./flash.bin"));
}

TEST_F(ImageSetTest, TablesWithoutPartitionsOrBank) {
  struct Case {
    const char* xml;
    int result;
    size_t resources;
  } cases[] = {
      {"<Flash><Bank_1/></Flash>", 1, 2},
      {"<Flash><mbr/><Bank_1><other/></Bank_1></Flash>", 1, 2},
      {"<Flash><Bank_2/></Flash>", 0, 0},
      {"<Flash><Bank_1>", 0, 0},  // not well formed
  };
  for (const Case& c : cases) {
    tolvek_image_set images;
    Write(Image("./partition_table.xml"), c.xml);
    EXPECT_EQ(images.parsePartitionAndSaveFw(), c.result) << c.xml;
    ASSERT_EQ(images.fw_resources().size(), c.resources) << c.xml;
    if (c.resources == 2) {
      EXPECT_EQ(images.fw_resources()[0]->image_id, 1u);
      EXPECT_EQ(images.fw_resources()[1]->image_id, 2u);
    }
  }
  EXPECT_EQ(tolvek_image_set().parsePartitionAndSaveFw("./absent.xml"), 0);
}

TEST_F(ImageSetTest, FlashImageGetsThePlatformWordsAtTheSecondHeadersBlock) {
  const std::string elf = Elf32(2048, 0x20147FA4, 512);
  Write("/elf/fixture.elf", elf);
  const std::string headers = Readelf(vek::pathroot::Resolve("/elf/fixture.elf"));
  ASSERT_NE(headers.find("LOAD           0x000200 0x20147fa4"), std::string::npos) << headers;

  Write(Image("./flash.bin"), std::string(4096, '\xEE') + elf);
  Write(Image("./partition_table.xml"),
        "<Flash><mbr><Partition_1_SBL_Offset>4096</Partition_1_SBL_Offset></mbr><Bank_1/></Flash>");
  Write(kSocHwPlatform, "WDP\n");
  Write(kSocPlatformSubtype, "3\n");
  Write(kDloadMode, "mini\n");
  ASSERT_EQ(images_.parsePartitionAndSaveFw(), 1);
  EXPECT_EQ(images_.elf_offset(), 4096u);
  const std::vector<uint8_t>& flash = images_.fw_resources()[0]->data;
  ASSERT_EQ(flash.size(), 4096u + 2048u);
  const uint32_t expected[5] = {1, 36, 0xFFFFFFFF, 0xFFFFFFFF, 3};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(dfu_read_le32(&flash[4608 + 4 * i]), expected[i]) << i;
  // Nothing else changed.
  EXPECT_EQ(flash[4607], 0);
  EXPECT_EQ(flash[4628], 0);
  EXPECT_EQ(flash[4095], 0xEE);
}

TEST_F(ImageSetTest, PatchSkipsWhatLiesOutsideTheImage) {
  platform_info info;
  struct Case {
    const char* what;
    std::string elf;
    int patched;
  } cases[] = {
      {"block past the end", Elf32(600, 0x20147FA4, 590), 0},
      {"block at the last fitting place", Elf32(600, 0x20147FA4, 580), 1},
      {"other address", Elf32(600, 0x20147FA0, 512), 0},
      {"headers past the end", Elf32(100, 0x20147FA4, 64), 0},
      {"no ELF", std::string(600, 'x'), 0},
  };
  for (Case& c : cases) {
    std::vector<uint8_t> image(c.elf.begin(), c.elf.end());
    EXPECT_EQ(patch_platform_info(image, 0, info), c.patched) << c.what;
  }
  std::vector<uint8_t> image(10, 0);
  EXPECT_EQ(patch_platform_info(image, 8, info), 0);
}

TEST_F(ImageSetTest, PlatformFiles) {
  struct Case {
    const char* hw;
    const char* subtype;
    const char* dload;
    platform_info expected;
  } cases[] = {
      {"IDP\n", "0\n", "mini\n", {1, 34, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
      {"WDP\n", "12", "full\n", {0, 36, 0xFFFFFFFF, 0xFFFFFFFF, 12}},
      {"XYZ", "7", "full mini\n", {1, 34, 0xFFFFFFFF, 0xFFFFFFFF, 7}},
      {nullptr, nullptr, nullptr, {0, 34, 0xFFFFFFFF, 0xFFFFFFFF, 0}},
  };
  for (const Case& c : cases) {
    vek::pathroot::TempRoot root("copro_platform_");
    if (c.hw != nullptr) {
      Write(kSocHwPlatform, c.hw);
      Write(kSocPlatformSubtype, c.subtype);
      Write(kDloadMode, c.dload);
    }
    const platform_info info = images_.getPlatformInfo();
    EXPECT_EQ(info.debug_policy, c.expected.debug_policy) << (c.dload ? c.dload : "none");
    EXPECT_EQ(info.platform_id, c.expected.platform_id);
    EXPECT_EQ(info.sub_type, c.expected.sub_type);
    EXPECT_EQ(info.major_id, 0xFFFFFFFFu);
  }
}

TEST_F(ImageSetTest, VersionFilesAgainstTheRecord) {
  Write(kTolvekCochipVersionFile,
        "{\n  \"apps_cochip\": \"TOLVEK.APPS.2.1\",\n  \"btfw_cochip\": \"BT.3\",\n"
        "  \"dsp_cochip\": \"DSP.1&\",\n}\n");
  Write(kTolvekBuildVersionFile, "\"apps_cochip\": \"OTHER\",\n");
  const tolvek_meta_info meta = images_.readTolvekMetaBuildInfo();
  EXPECT_EQ(meta.apps_cochip, "TOLVEK.APPS.2.1");
  EXPECT_EQ(meta.btfw_cochip, "BT.3");
  EXPECT_EQ(meta.dsp_cochip, "DSP.1");

  struct Case {
    const char* apps;
    const char* bt;
    const char* dsp;
    int result;
  } cases[] = {
      {"TOLVEK.APPS.2.1-00042", "BT.3.0", "DSP.1.4", 0},  // longer suffixes match
      {"TOLVEK.APPS.2.1", "", "", 0},                     // empty texts are skipped
      {"TOLVEK.APPS.2.0", "BT.3", "DSP.1", -1},
      {"TOLVEK.APPS.2.1", "BT.4", "DSP.1", -1},
      {"TOLVEK.APPS.2.1", "BT.3", "DSP.2", -1},
  };
  for (const Case& c : cases) {
    wear_firmware_info_t record{};
    std::snprintf(record.apps_version, sizeof(record.apps_version), "%s", c.apps);
    std::snprintf(record.bt_version, sizeof(record.bt_version), "%s", c.bt);
    std::snprintf(record.dsp_version, sizeof(record.dsp_version), "%s", c.dsp);
    EXPECT_EQ(images_.fw_version_check(&record), c.result) << c.apps << " " << c.bt << " " << c.dsp;
  }
  EXPECT_EQ(images_.fw_version_check(nullptr), -1);

  wear_firmware_info_t noflash{};
  std::snprintf(noflash.apps_version, sizeof(noflash.apps_version), "%s", "TOLVEK.NOFLASH_PSRAM.1");
  EXPECT_EQ(images_.is_psram_noflash(&noflash), 0);
  EXPECT_EQ(images_.is_psram_noflash(nullptr), -1);
}

TEST_F(ImageSetTest, MiscFilesInTableOrder) {
  Write(kTolvekBtNvFile, "nv");
  Write(kTolvekBtFirmwareFile, "firmware");
  EXPECT_EQ(images_.loadAndSaveMiscFw(), 1);
  const auto& list = images_.misc_resources();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->type, OFFLOAD_BT_FW);
  EXPECT_EQ(list[0]->size, 8u);
  EXPECT_EQ(list[1]->type, OFFLOAD_NV_DATA);
  EXPECT_EQ(list[1]->index, 1u);
  images_.truncateMiscFwResources();
  EXPECT_TRUE(images_.misc_resources().empty());
}

}  // namespace

namespace {

// A firmware ELF at table offset 4096 of flash.bin, damaged by `damage`;
// the table names apps.bin (8192 bytes in a 0x2000-byte partition).
struct Damaged {
  const char* what;
  std::function<void(std::string& flash, std::string& apps)> damage;
  const char* fault;  // a part of the reason given; empty: the set is whole
};

void Put(std::string& bytes, size_t at, uint64_t value, size_t width) {
  copro_testing::PutLe(bytes, 4096 + at, value, width);
}

}  // namespace

TEST_F(ImageSetTest, AnImageSetThatCannotBeWholeIsRefusedWithItsReason) {
  const Damaged cases[] = {
      {"whole", [](std::string&, std::string&) {}, ""},
      {"empty flash.bin", [](std::string& f, std::string&) { f.clear(); },
       "AON Flash bin file is empty or not present"},
      {"cut before the ELF", [](std::string& f, std::string&) { f.resize(4000); },
       "flash.bin of 4000 bytes ends before its ELF at offset 4096"},
      {"no magic", [](std::string& f, std::string&) { f[4096 + 1] = 'X'; },
       "flash.bin holds no ELF at offset 4096"},
      {"class 3", [](std::string& f, std::string&) { f[4096 + 4] = 3; }, "unknown class 3"},
      {"big-endian", [](std::string& f, std::string&) { f[4096 + 5] = 2; }, "not little-endian"},
      {"cut in the header", [](std::string& f, std::string&) { f.resize(4096 + 40); },
       "ends inside its ELF header"},
      {"no program headers", [](std::string& f, std::string&) { Put(f, 44, 0, 2); },
       "has no program headers"},
      {"program header size", [](std::string& f, std::string&) { Put(f, 42, 40, 2); },
       "program headers of 40 bytes"},
      {"program header table outside", [](std::string& f, std::string&) { Put(f, 28, 9990, 4); },
       "ends inside its ELF's program header table"},
      {"cut in the segment (4500 bytes)", [](std::string& f, std::string&) { f.resize(4500); },
       "flash.bin of 4500 bytes ends inside its ELF's segment 0"},
      {"file bytes over memory bytes", [](std::string& f, std::string&) { Put(f, 72, 16, 4); },
       "more file bytes than memory bytes"},
      {"no loadable segment", [](std::string& f, std::string&) { Put(f, 52, 4, 4); },
       "no loadable segment"},
      {"section header table outside",
       [](std::string& f, std::string&) {
         Put(f, 32, 9990, 4);
         Put(f, 48, 2, 2);
       },
       "ends inside its ELF's section header table"},
      {"section header size",
       [](std::string& f, std::string&) {
         Put(f, 32, 8000, 4);
         Put(f, 46, 44, 2);
         Put(f, 48, 2, 2);
       },
       "section headers of 44 bytes"},
      {"section outside",
       [](std::string& f, std::string&) {
         Put(f, 32, 8000, 4);
         Put(f, 48, 2, 2);
         std::fill(f.begin() + 4096 + 8000, f.begin() + 4096 + 8080, '\0');
         Put(f, 8000 + 40 + 4, 1, 4);      // a section with bytes
         Put(f, 8000 + 40 + 16, 9000, 4);  // at 9000
         Put(f, 8000 + 40 + 20, 2000, 4);  // past the end
       },
       "ends inside its ELF's section 1"},
      {"empty partition image", [](std::string&, std::string& a) { a.clear(); },
       "apps.bin (image 3 of partition apps) is empty or not present"},
      {"partition image over its partition", [](std::string&, std::string& a) { a += "x"; },
       "apps.bin is 8193 bytes, more than its partition apps holds (8192)"},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    std::string flash = std::string(4096, '\xA5') + copro_testing::FirmwareElf(10000, 7, "V1");
    std::string apps = copro_testing::Pattern(8192, 3);
    c.damage(flash, apps);
    Write(Image("./flash.bin"), flash);
    Write(Image("apps.bin"), apps);
    Write(Image("./partition_1.bin"), "second");
    Write(Image("./partition_table.xml"), R"(<?xml version="1.0"?>
<Flash><mbr><Partition_1_SBL_Offset>4096</Partition_1_SBL_Offset></mbr>
  <Bank_1><Partition_table>
    <Partition><Offset>0x100000</Offset><img_id>3</img_id><Partition_Name>apps</Partition_Name>
      <Image_Path>apps.bin</Image_Path><size>0x2000</size></Partition>
  </Partition_table></Bank_1>
</Flash>)");
    tolvek_image_set images;
    ASSERT_EQ(images.parsePartitionAndSaveFw(), 1);
    const std::string fault = images.image_set_fault();
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}
