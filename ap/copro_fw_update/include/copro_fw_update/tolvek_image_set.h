#pragma once

// The co-processor's installed image set, loaded for an update: the partition
// table ("partition_table.xml", read with tinyxml2) and the images it names,
// the flash image with the platform information patched into its ELF, the
// second partition image, the Bluetooth misc-data files and the version
// files the running firmware is checked against. Every path is opened
// through the path root. Missing or unreadable files are logged and give
// empty data. Used from the one thread that starts an update.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "copro_fw_update/tolvek_com.h"
#include "tolvek/nodes.h"
#include "tolvek/update_protocol.h"

inline constexpr char kTolvekImageDir[] = "/vendor/firmware_mnt/image/";
inline constexpr char kTolvekPartitionTable[] = "./partition_table.xml";
inline constexpr char kTolvekFlashImage[] = "./flash.bin";
inline constexpr char kTolvekPartition1Image[] = "./partition_1.bin";
inline constexpr char kTolvekCochipVersionFile[] = "/vendor/firmware_mnt/image/kx4100_ver_info.txt";
inline constexpr char kTolvekBuildVersionFile[] = "/vendor/firmware_mnt/verinfo/ver_info.txt";
inline constexpr char kTolvekBtFirmwareFile[] = "/vendor/bt_firmware/image/tkbtfw20.mbn";
inline constexpr char kTolvekBtNvFile[] = "/vendor/bt_firmware/image/tknv20.bin";

// The program header whose block receives the platform information.
inline constexpr uint64_t kPlatformInfoVaddr = 0x20147FA4;

struct tolvek_fw_resource {
  uint32_t image_id = 0;
  uint32_t offset = 0;
  std::string partition_name;
  std::string image_path;
  uint32_t data_size = 0;
  uint32_t table_size = 0;
  std::vector<uint8_t> data;
  uint8_t erased = 0;
  uint8_t erasable = 0;
};

enum Offload_Type : uint16_t { OFFLOAD_BT_FW = 0, OFFLOAD_NV_DATA = 1 };

struct tolvek_misc_resource {
  uint32_t index = 0;
  Offload_Type type = OFFLOAD_BT_FW;
  std::string path;
  uint32_t size = 0;
  std::vector<uint8_t> data;
};

struct platform_info {
  uint32_t debug_policy = 0;
  uint32_t platform_id = 34;
  uint32_t major_id = 0xFFFFFFFF;
  uint32_t minor_id = 0xFFFFFFFF;
  uint32_t sub_type = 0;
};

struct tolvek_meta_info {
  std::string apps_cochip;
  std::string btfw_cochip;
  std::string dsp_cochip;
};

// The version texts of the lines of a version file (later lines win).
void parse_tolvek_meta_text(const std::string& text, tolvek_meta_info& info);

// Writes `info` into the ELF at `elf_offset` of `image`: into the block of
// every program header after the first whose virtual address is
// kPlatformInfoVaddr. Headers and blocks not wholly inside the image are
// skipped. Returns the number of blocks written.
int patch_platform_info(std::vector<uint8_t>& image, size_t elf_offset, const platform_info& info);

// Why the flash image cannot be the whole co-processor firmware, or an empty
// text when it can: a little-endian 32- or 64-bit ELF at `elf_offset` whose
// header, program header table, every segment's file bytes and the section
// header table with every section's bytes lie inside the image, with at least
// one loadable segment.
std::string flash_image_fault(const std::vector<uint8_t>& image, size_t elf_offset);

// The field of `record` that does not carry the version `meta` names
// ("apps_cochip", "btfw_cochip", "dsp_cochip"), or nullptr when every one
// does (an empty meta text matches anything, an empty record text for the
// Bluetooth or DSP firmware is not compared).
const char* tolvek_version_mismatch(const wear_firmware_info_t& record,
                                    const tolvek_meta_info& meta);

class tolvek_image_set {
 public:
  // 1 when the table was processed, 0 otherwise; appends to the list.
  int parsePartitionAndSaveFw(const std::string& table_path = kTolvekPartitionTable);
  // Bytes of a file under the image directory (none when it cannot be read).
  std::vector<uint8_t> readFile(const std::string& path);
  platform_info getPlatformInfo();
  void updatePlatformInfo(std::vector<uint8_t>& image, const platform_info& info);
  int loadAndSaveMiscFw();
  tolvek_meta_info readTolvekMetaBuildInfo();
  int fw_version_check(const wear_firmware_info_t* record);
  int is_psram_noflash(const wear_firmware_info_t* record);
  // Why the loaded image set cannot be sent whole, or an empty text: the
  // flash image (flash_image_fault) and every image the partition table
  // names, present and no larger than its partition. Checked before an
  // update erases or sends anything.
  std::string image_set_fault() const;
  void truncateFwResources() { fw_resources_.clear(); }
  void truncateMiscFwResources() { misc_resources_.clear(); }

  const std::vector<std::unique_ptr<tolvek_fw_resource>>& fw_resources() const {
    return fw_resources_;
  }
  const std::vector<std::unique_ptr<tolvek_misc_resource>>& misc_resources() const {
    return misc_resources_;
  }
  uint32_t elf_offset() const { return elf_offset_; }

 private:
  void AppendFlashImages();

  uint32_t elf_offset_ = 0;
  std::vector<std::unique_ptr<tolvek_fw_resource>> fw_resources_;
  std::vector<std::unique_ptr<tolvek_misc_resource>> misc_resources_;
};
