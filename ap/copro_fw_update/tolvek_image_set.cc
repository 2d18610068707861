#include "copro_fw_update/tolvek_image_set.h"

#include <tinyxml2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "pathroot/pathroot.h"

namespace {

// Lines longer than this are no version lines; they are skipped rather than
// handed to the regular expression, whose matcher recurses per character.
constexpr size_t kMaxVersionLine = 1024;

bool ReadWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bytes.clear();
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return true;
}

// Up to `limit` bytes of a file; false when it cannot be opened.
bool ReadSome(const char* path, size_t limit, std::string& text) {
  std::FILE* file = vek::pathroot::FOpen(path, "rb");
  if (file == nullptr) return false;
  text.assign(limit, '\0');
  const size_t got = std::fread(text.data(), 1, limit, file);
  text.resize(got);
  std::fclose(file);
  return true;
}

int IntOf(const tinyxml2::XMLElement* element) {
  const char* text = element->GetText();
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r') ++text;
  const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  return static_cast<int>(std::strtoll(text, nullptr, hex ? 16 : 10));
}

std::string TextOf(const tinyxml2::XMLElement* element) {
  const char* text = element->GetText();
  return text == nullptr ? std::string() : std::string(text);
}

uint64_t Read(const std::vector<uint8_t>& bytes, size_t at, size_t width) {
  uint64_t value = 0;
  for (size_t i = 0; i < width; ++i) value |= static_cast<uint64_t>(bytes[at + i]) << (8 * i);
  return value;
}

bool Inside(size_t size, uint64_t at, uint64_t length) { return at <= size && length <= size - at; }

}  // namespace

void parse_tolvek_meta_text(const std::string& text, tolvek_meta_info& info) {
  static const std::regex kPair("\"([^=]*)\": \"([^&]*)&?\"", std::regex::ECMAScript);
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxVersionLine) {
      TOLVEK_LOGE("version line of %zu bytes skipped", line.size());
      continue;
    }
    struct Key {
      const char* name;
      std::string* value;
    } keys[] = {{"apps_cochip", &info.apps_cochip},
                {"btfw_cochip", &info.btfw_cochip},
                {"dsp_cochip", &info.dsp_cochip}};
    for (const Key& key : keys) {
      if (line.find(key.name) == std::string::npos) continue;
      std::smatch match;
      if (std::regex_search(line, match, kPair)) *key.value = match[2].str();
    }
  }
}

int patch_platform_info(std::vector<uint8_t>& image, size_t elf_offset, const platform_info& info) {
  if (image.empty()) {
    TOLVEK_LOGE("firmware resource is empty");
    return 0;
  }
  if (!Inside(image.size(), elf_offset, 64) || image[elf_offset] != 0x7F ||
      image[elf_offset + 1] != 'E' || image[elf_offset + 2] != 'L' ||
      image[elf_offset + 3] != 'F') {
    TOLVEK_LOGE("Invalid ELF");
    return 0;
  }
  const uint8_t elf_class = image[elf_offset + 4];
  const bool is64 = elf_class == 2;
  if (is64) {
    TOLVEK_LOGE("ELFCLASS64");
  } else if (elf_class == 1) {
    TOLVEK_LOGE("ELFCLASS32");
  } else {
    TOLVEK_LOGE("Unknown File Type");
  }
  const uint64_t table = is64 ? Read(image, elf_offset + 32, 8) : Read(image, elf_offset + 28, 4);
  const uint64_t count = is64 ? Read(image, elf_offset + 56, 2) : Read(image, elf_offset + 44, 2);
  const size_t header_size = is64 ? 56 : 32;
  const size_t elf_size = image.size() - elf_offset;
  const uint32_t words[5] = {info.debug_policy, info.platform_id, info.major_id, info.minor_id,
                             info.sub_type};
  int patched = 0;
  for (uint64_t index = 1; index < count; ++index) {
    const uint64_t at = table + index * header_size;
    if (table > elf_size || !Inside(elf_size, at, header_size)) {
      TOLVEK_LOGE("program header %llu lies outside the image",
                  static_cast<unsigned long long>(index));
      break;
    }
    const size_t header = elf_offset + static_cast<size_t>(at);
    const uint64_t vaddr = is64 ? Read(image, header + 16, 8) : Read(image, header + 8, 4);
    if (vaddr != kPlatformInfoVaddr) continue;
    const uint64_t file_offset = is64 ? Read(image, header + 8, 8) : Read(image, header + 4, 4);
    TOLVEK_LOGE("BinsToBuf debugPolicy_offset=%llx", static_cast<unsigned long long>(file_offset));
    if (!Inside(elf_size, file_offset, sizeof(words))) {
      TOLVEK_LOGE("platform information block at %llx lies outside the image",
                  static_cast<unsigned long long>(file_offset));
      continue;
    }
    uint8_t* block = &image[elf_offset + static_cast<size_t>(file_offset)];
    for (size_t i = 0; i < 5; ++i) dfu_write_le32(block + 4 * i, words[i]);
    TOLVEK_LOGE("debug_policy = %x", info.debug_policy);
    TOLVEK_LOGE("platform_id = %x", info.platform_id);
    TOLVEK_LOGE("major_id = %x", info.major_id);
    TOLVEK_LOGE("minor_id = %x", info.minor_id);
    TOLVEK_LOGE("sub_type = %x", info.sub_type);
    ++patched;
  }
  return patched;
}

std::string flash_image_fault(const std::vector<uint8_t>& image, size_t elf_offset) {
  if (image.empty()) return "AON Flash bin file is empty or not present";
  const std::string size = std::to_string(image.size());
  if (elf_offset >= image.size()) {
    return "flash.bin of " + size + " bytes ends before its ELF at offset " +
           std::to_string(elf_offset);
  }
  const size_t elf_size = image.size() - elf_offset;
  const auto at = [&](uint64_t offset, size_t width) {
    return Read(image, elf_offset + static_cast<size_t>(offset), width);
  };
  if (elf_size < 16 || image[elf_offset] != 0x7F || image[elf_offset + 1] != 'E' ||
      image[elf_offset + 2] != 'L' || image[elf_offset + 3] != 'F') {
    return "flash.bin holds no ELF at offset " + std::to_string(elf_offset);
  }
  const uint8_t elf_class = image[elf_offset + 4];
  if (elf_class != 1 && elf_class != 2) {
    return "flash.bin's ELF has an unknown class " + std::to_string(elf_class);
  }
  if (image[elf_offset + 5] != 1) return "flash.bin's ELF is not little-endian";
  const bool is64 = elf_class == 2;
  const size_t header_size = is64 ? 64 : 52;
  if (elf_size < header_size) {
    return "flash.bin of " + size + " bytes ends inside its ELF header";
  }
  const uint64_t ph_table = is64 ? at(32, 8) : at(28, 4);
  const uint64_t sh_table = is64 ? at(40, 8) : at(32, 4);
  const uint64_t ph_entry = at(is64 ? 54 : 42, 2);
  const uint64_t ph_count = at(is64 ? 56 : 44, 2);
  const uint64_t sh_entry = at(is64 ? 58 : 46, 2);
  const uint64_t sh_count = at(is64 ? 60 : 48, 2);
  const size_t ph_size = is64 ? 56 : 32;
  const size_t sh_size = is64 ? 64 : 40;
  if (ph_count == 0) return "flash.bin's ELF has no program headers";
  if (ph_entry != ph_size) {
    return "flash.bin's ELF has program headers of " + std::to_string(ph_entry) + " bytes";
  }
  if (!Inside(elf_size, ph_table, ph_count * ph_size)) {
    return "flash.bin of " + size + " bytes ends inside its ELF's program header table";
  }
  bool loadable = false;
  for (uint64_t index = 0; index < ph_count; ++index) {
    const uint64_t header = ph_table + index * ph_size;
    const uint64_t type = at(header, 4);
    const uint64_t offset = is64 ? at(header + 8, 8) : at(header + 4, 4);
    const uint64_t file_size = is64 ? at(header + 32, 8) : at(header + 16, 4);
    const uint64_t memory_size = is64 ? at(header + 40, 8) : at(header + 20, 4);
    if (type == 1) loadable = true;
    if (type == 1 && file_size > memory_size) {
      return "flash.bin's ELF segment " + std::to_string(index) +
             " has more file bytes than memory bytes";
    }
    if (!Inside(elf_size, offset, file_size)) {
      return "flash.bin of " + size + " bytes ends inside its ELF's segment " +
             std::to_string(index) + " (" + std::to_string(file_size) + " bytes at ELF offset " +
             std::to_string(offset) + ")";
    }
  }
  if (!loadable) return "flash.bin's ELF has no loadable segment";
  if (sh_table != 0 && sh_count != 0) {
    if (sh_entry != sh_size) {
      return "flash.bin's ELF has section headers of " + std::to_string(sh_entry) + " bytes";
    }
    if (!Inside(elf_size, sh_table, sh_count * sh_size)) {
      return "flash.bin of " + size + " bytes ends inside its ELF's section header table";
    }
    for (uint64_t index = 0; index < sh_count; ++index) {
      const uint64_t header = sh_table + index * sh_size;
      constexpr uint64_t kNoBits = 8;
      if (at(header + 4, 4) == kNoBits) continue;
      const uint64_t offset = is64 ? at(header + 24, 8) : at(header + 16, 4);
      const uint64_t bytes = is64 ? at(header + 32, 8) : at(header + 20, 4);
      if (!Inside(elf_size, offset, bytes)) {
        return "flash.bin of " + size + " bytes ends inside its ELF's section " +
               std::to_string(index);
      }
    }
  }
  return {};
}

const char* tolvek_version_mismatch(const wear_firmware_info_t& record,
                                    const tolvek_meta_info& meta) {
  if (tolvek_version_text(record.apps_version).find(meta.apps_cochip) == std::string::npos) {
    return "apps_cochip";
  }
  const std::string bt = tolvek_version_text(record.bt_version);
  if (!bt.empty() && bt.find(meta.btfw_cochip) == std::string::npos) return "btfw_cochip";
  const std::string dsp = tolvek_version_text(record.dsp_version);
  if (!dsp.empty() && dsp.find(meta.dsp_cochip) == std::string::npos) return "dsp_cochip";
  return nullptr;
}

std::string tolvek_image_set::image_set_fault() const {
  for (const auto& resource : fw_resources_) {
    if (resource->image_id == kFlashImageId) {
      std::string fault = flash_image_fault(resource->data, elf_offset_);
      if (!fault.empty()) return fault;
    } else if (!resource->image_path.empty() && resource->image_id != kPartition1ImageId) {
      if (resource->data_size == 0) {
        return resource->image_path + " (image " + std::to_string(resource->image_id) +
               " of partition " + resource->partition_name + ") is empty or not present";
      }
      if (resource->table_size != 0 && resource->data_size > resource->table_size) {
        return resource->image_path + " is " + std::to_string(resource->data_size) +
               " bytes, more than its partition " + resource->partition_name + " holds (" +
               std::to_string(resource->table_size) + ")";
      }
    }
  }
  for (const auto& resource : fw_resources_) {
    if (resource->image_id == kFlashImageId) return {};
  }
  return "AON Flash bin file is empty or not present";
}

std::vector<uint8_t> tolvek_image_set::readFile(const std::string& path) {
  const std::string full = std::string(kTolvekImageDir) + path;
  TOLVEK_LOGE("readFile Path : %s", full.c_str());
  std::vector<uint8_t> bytes;
  if (!ReadWhole(full, bytes)) {
    TOLVEK_LOGE("File open failed : %s", full.c_str());
    return {};
  }
  return bytes;
}

platform_info tolvek_image_set::getPlatformInfo() {
  platform_info info;
  std::string text;
  if (ReadSome(kSocHwPlatform, 3, text)) {
    TOLVEK_LOGE("HW Platform = %s", text.c_str());
    if (text.rfind("IDP", 0) == 0) info.platform_id = 34;
    if (text.rfind("WDP", 0) == 0) info.platform_id = 36;
  }
  if (ReadSome(kSocPlatformSubtype, 2, text)) {
    TOLVEK_LOGE("Platform type = %s", text.c_str());
    info.sub_type = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  }
  if (ReadSome(kDloadMode, 24, text)) {
    if (!text.empty()) text.pop_back();
    TOLVEK_LOGE("%s", text.c_str());
    if (text.find("full") != std::string::npos) info.debug_policy = 0;
    if (text.find("mini") != std::string::npos) info.debug_policy = 1;
    TOLVEK_LOGE("plat_info.debug_policy: %d", static_cast<int>(info.debug_policy));
  }
  return info;
}

void tolvek_image_set::updatePlatformInfo(std::vector<uint8_t>& image, const platform_info& info) {
  patch_platform_info(image, elf_offset_, info);
}

void tolvek_image_set::AppendFlashImages() {
  auto flash = std::make_unique<tolvek_fw_resource>();
  flash->image_id = kFlashImageId;
  flash->partition_name = "flash_IMAGE";
  flash->image_path = "flash_IMAGE";
  flash->data = readFile(kTolvekFlashImage);
  updatePlatformInfo(flash->data, getPlatformInfo());
  flash->data_size = static_cast<uint32_t>(flash->data.size());
  TOLVEK_LOGE("firmware flash.bin resource Size : %d", static_cast<int>(flash->data_size));
  fw_resources_.push_back(std::move(flash));

  auto second = std::make_unique<tolvek_fw_resource>();
  second->image_id = kPartition1ImageId;
  second->partition_name = "partition_1_IMAGE";
  second->image_path = "partition_1_IMAGE";
  second->data = readFile(kTolvekPartition1Image);
  second->data_size = static_cast<uint32_t>(second->data.size());
  TOLVEK_LOGE("firmware partition_1.bin resource Size : %d", static_cast<int>(second->data_size));
  fw_resources_.push_back(std::move(second));
}

int tolvek_image_set::parsePartitionAndSaveFw(const std::string& table_path) {
  std::vector<uint8_t> text;
  tinyxml2::XMLDocument document;
  if (!ReadWhole(std::string(kTolvekImageDir) + table_path, text) ||
      document.Parse(reinterpret_cast<const char*>(text.data()), text.size()) !=
          tinyxml2::XML_SUCCESS) {
    TOLVEK_LOGE("XML Config File Not Opened");
    return 0;
  }
  TOLVEK_LOGE("XML Config File Opened");
  const tinyxml2::XMLElement* root = document.RootElement();
  if (root != nullptr) {
    TOLVEK_LOGE("rootElement Not NULL");
    const tinyxml2::XMLElement* mbr = root->FirstChildElement("mbr");
    const tinyxml2::XMLElement* sbl =
        mbr != nullptr ? mbr->FirstChildElement("Partition_1_SBL_Offset") : nullptr;
    if (sbl != nullptr) {
      elf_offset_ = static_cast<uint32_t>(IntOf(sbl));
      TOLVEK_LOGE("kx_elf_offset : %d", static_cast<int>(elf_offset_));
    }
    const tinyxml2::XMLElement* bank = root->FirstChildElement("Bank_1");
    if (bank == nullptr) {
      TOLVEK_LOGE("bank_1_node is NULL");
      return 0;
    }
    const tinyxml2::XMLElement* table = bank->FirstChildElement("Partition_table");
    if (table != nullptr) {
      if (const tinyxml2::XMLElement* count = table->FirstChildElement("no_of_partitions")) {
        TOLVEK_LOGE("no_of_partitions : %s", TextOf(count).c_str());
      }
      // A child a partition lacks keeps the value of the partition before.
      uint32_t offset = 0;
      uint32_t image_id = 0;
      uint32_t size = 0;
      std::string name;
      std::string path;
      for (const tinyxml2::XMLElement* partition = table->FirstChildElement("Partition");
           partition != nullptr; partition = partition->NextSiblingElement("Partition")) {
        if (const auto* e = partition->FirstChildElement("Offset")) {
          offset = static_cast<uint32_t>(IntOf(e));
          TOLVEK_LOGE("Offset : %d", static_cast<int>(offset));
        }
        if (const auto* e = partition->FirstChildElement("img_id")) {
          image_id = static_cast<uint32_t>(IntOf(e));
          TOLVEK_LOGE("Img ID : %d", static_cast<int>(image_id));
        }
        if (const auto* e = partition->FirstChildElement("Partition_Name")) {
          name = TextOf(e);
          TOLVEK_LOGE("partition Name : %s", name.c_str());
        }
        if (const auto* e = partition->FirstChildElement("Image_Path")) {
          path = TextOf(e);
          TOLVEK_LOGE("Img Path : %s", path.c_str());
        }
        if (const auto* e = partition->FirstChildElement("size")) {
          size = static_cast<uint32_t>(IntOf(e));
          TOLVEK_LOGE("Img Size from xml: %d", static_cast<int>(size));
        }
        uint8_t erasable = 0;
        const auto* host = partition->FirstChildElement("HostSpecificInfo");
        if (const auto* e = host != nullptr ? host->FirstChildElement("PartType") : nullptr) {
          erasable = IntOf(e) != 0 ? 1 : 0;
          TOLVEK_LOGE("isErasable from xml: %d", erasable);
        }
        auto resource = std::make_unique<tolvek_fw_resource>();
        resource->image_id = image_id;
        resource->offset = offset;
        resource->partition_name = name;
        resource->table_size = size;
        resource->erasable = erasable;
        if (!path.empty()) {
          resource->image_path = path;
          resource->data = readFile(path);
          resource->data_size = static_cast<uint32_t>(resource->data.size());
          TOLVEK_LOGE("firmware %s resource Size : %d", path.c_str(),
                      static_cast<int>(resource->data_size));
        }
        fw_resources_.push_back(std::move(resource));
      }
    }
  }
  AppendFlashImages();
  TOLVEK_LOGE("Partition XML Parsing Done.");
  return 1;
}

int tolvek_image_set::loadAndSaveMiscFw() {
  static constexpr struct {
    const char* path;
    Offload_Type type;
  } kFiles[] = {{kTolvekBtFirmwareFile, OFFLOAD_BT_FW}, {kTolvekBtNvFile, OFFLOAD_NV_DATA}};
  for (const auto& file : kFiles) {
    TOLVEK_LOGE("readFile Path : %s", file.path);
    std::vector<uint8_t> bytes;
    if (!ReadWhole(file.path, bytes)) {
      TOLVEK_LOGE("File open failed : %s", file.path);
      continue;
    }
    auto resource = std::make_unique<tolvek_misc_resource>();
    resource->index = static_cast<uint32_t>(misc_resources_.size());
    resource->type = file.type;
    resource->path = file.path;
    resource->size = static_cast<uint32_t>(bytes.size());
    resource->data = std::move(bytes);
    TOLVEK_LOGE("tolvek_misc_resource : %d", static_cast<int>(resource->size));
    misc_resources_.push_back(std::move(resource));
  }
  TOLVEK_LOGE("Get And Save Misc Fw Done.");
  return 1;
}

tolvek_meta_info tolvek_image_set::readTolvekMetaBuildInfo() {
  tolvek_meta_info info;
  for (const char* path : {kTolvekCochipVersionFile, kTolvekBuildVersionFile}) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, bytes)) continue;
    TOLVEK_LOGE("aon build from %s.", path);
    parse_tolvek_meta_text(std::string(bytes.begin(), bytes.end()), info);
    break;
  }
  return info;
}

int tolvek_image_set::fw_version_check(const wear_firmware_info_t* record) {
  const tolvek_meta_info meta = readTolvekMetaBuildInfo();
  if (record == nullptr) {
    TOLVEK_LOGE("fw_info: version is invalid");
    return -1;
  }
  const char* mismatch = tolvek_version_mismatch(*record, meta);
  if (mismatch == nullptr) {
    TOLVEK_LOGE("Tolvek firmware versions are MATHCHED, skip fw_update");
    return 0;
  }
  if (std::strcmp(mismatch, "apps_cochip") == 0) {
    TOLVEK_LOGE("crm_build_number MIS-MATHCHED");
  } else {
    TOLVEK_LOGE("%s MIS-MATHCHED", mismatch);
  }
  return -1;
}

int tolvek_image_set::is_psram_noflash(const wear_firmware_info_t* record) {
  if (record == nullptr) {
    TOLVEK_LOGE("fw_info: version is invalid");
    return -1;
  }
  if (tolvek_version_text(record->apps_version).find("NOFLASH_PSRAM") != std::string::npos) {
    TOLVEK_LOGE("Found NOFLASH_PSRAM variant");
    return 0;
  }
  TOLVEK_LOGE("Not a NOFLASH_PSRAM variant");
  return -1;
}
