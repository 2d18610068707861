#pragma once

// For the co-processor programs' tests: a small installed image set under
// the test's root. Its bytes come from a fixed pseudo-random sequence, not
// from the code under test.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "copro_fw_update/tolvek_image_set.h"
#include "pathroot/pathroot.h"

namespace copro_testing {

inline void WriteFile(const std::string& path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(path);
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "wb");
  if (file == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

inline std::string Pattern(size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  uint32_t x = seed;
  for (char& byte : bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<char>(x >> 24);
  }
  return bytes;
}

inline void PutLe(std::string& bytes, size_t at, uint64_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// A 32-bit little-endian ELF of `size` bytes as a co-processor firmware is
// laid out: its header, one program header, and a loadable segment from
// byte 256 to the end holding pattern bytes and, at byte 512, the version
// text "TOLVEK_FW_VERSION=<version>" and a NUL (where the simulated
// co-processor reads the version of what it was flashed with).
inline std::string FirmwareElf(size_t size, uint32_t seed, const std::string& version) {
  std::string elf = Pattern(size, seed);
  std::fill(elf.begin(), elf.begin() + 256, '\0');
  elf.replace(0, 7,
              "\x7f"
              "ELF\x01\x01\x01");
  PutLe(elf, 16, 2, 2);    // executable
  PutLe(elf, 18, 40, 2);   // machine
  PutLe(elf, 20, 1, 4);    // version
  PutLe(elf, 28, 52, 4);   // program header table
  PutLe(elf, 40, 52, 2);   // header size
  PutLe(elf, 42, 32, 2);   // program header size
  PutLe(elf, 44, 1, 2);    // program headers
  PutLe(elf, 46, 40, 2);   // section header size
  PutLe(elf, 52, 1, 4);    // loadable
  PutLe(elf, 56, 256, 4);  // file offset
  PutLe(elf, 60, 0x20000000, 4);
  PutLe(elf, 64, 0x20000000, 4);
  PutLe(elf, 68, size - 256, 4);  // file size
  PutLe(elf, 72, size - 256, 4);  // memory size
  const std::string marker = "TOLVEK_FW_VERSION=" + version + std::string(1, '\0');
  elf.replace(512, marker.size(), marker);
  return elf;
}

// flash.bin of 10000 bytes (a firmware ELF carrying the version installed),
// partition_1.bin of 3000, and in the table an erasable "nv" partition (id
// 5, 64 KiB at 0x300000, no image) and "apps" (id 3, apps.bin of 8192
// bytes).
struct ImageFixture {
  std::string flash = FirmwareElf(10000, 1, "TOLVEK.APPS.2.2-00057");
  std::string partition_1 = Pattern(3000, 2);
  std::string apps = Pattern(8192, 3);

  void Install(const std::string& apps_version = "TOLVEK.APPS.2.2-00057") {
    flash = FirmwareElf(10000, 1, apps_version);
    const std::string dir = kTolvekImageDir;
    WriteFile(
        dir + "partition_table.xml",
        "<?xml version=\"1.0\"?>\n<Flash><mbr><Partition_1_SBL_Offset>0</Partition_1_SBL_Offset>"
        "</mbr><Bank_1><Partition_table><no_of_partitions>2</no_of_partitions>"
        "<Partition><Offset>0x300000</Offset><img_id>5</img_id><Partition_Name>nv"
        "</Partition_Name><size>0x10000</size><HostSpecificInfo><PartType>1</PartType>"
        "</HostSpecificInfo></Partition>"
        "<Partition><Offset>0x100000</Offset><img_id>3</img_id><Partition_Name>apps"
        "</Partition_Name><Image_Path>apps.bin</Image_Path><size>0x2000</size>"
        "<HostSpecificInfo><PartType>0</PartType></HostSpecificInfo></Partition>"
        "</Partition_table></Bank_1></Flash>\n");
    WriteFile(dir + "flash.bin", flash);
    WriteFile(dir + "partition_1.bin", partition_1);
    WriteFile(dir + "apps.bin", apps);
    WriteFile(dir + "kx4100_ver_info.txt", "\"apps_cochip\": \"" + apps_version +
                                               "\"\n\"btfw_cochip\": \"TOLVEK.BT.3.0\"\n"
                                               "\"dsp_cochip\": \"TOLVEK.DSP.1.4\"\n");
    WriteFile(dir + "modemr.jsn", "{\"pdr_enabled\": true}\n");
  }
};

}  // namespace copro_testing
