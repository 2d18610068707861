/*
 * Reads firmware feature gates into a map from name hash to bool. A file is dispatched on its
 * suffix, to a named ELF section or to the manifest block of a binary image, and from there its
 * bytes take the same path as a plain buffer: a walk over the manifest, a walk over each gates
 * message, then one parse per gate. All the levels add to one map owned by the load function. A
 * step that fails logs a warning and returns false, and the load then gives back null instead of a
 * partial set of gates.
 */
#include "mcu_supervisord/image/vek_manifest.h"

#include <sys/stat.h>

#include <cstring>
#include <optional>

#include "mcu_supervisord/base/log.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "pathroot/pathroot.h"
#include "pw_protobuf/stream_decoder.h"

namespace mcu_supervisord {
namespace {

using pw::protobuf::StreamDecoder;

bool EndsWith(const std::string& text, const char* suffix) {
  // The length is compared first because text.size() - n is unsigned and would wrap for a text
  // shorter than the suffix.
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// Walks the fields of `bytes`, handing each length-delimited field `number`
// to `inner`; the walk must end at the end of the input.
template <typename Inner>
bool WalkRepeated(pw::span<const std::byte> bytes, uint32_t number, const char* read_error,
                  const char* end_error, VekManifest::FeatureGateMap& map, Inner inner) {
  StreamDecoder decoder(bytes);
  pw::Status status;
  while ((status = decoder.Next()).ok()) {
    // Other fields are passed over, so a manifest may carry fields this code does not know. A
    // field number that cannot be read counts as 0, which no protobuf field uses.
    if (decoder.FieldNumber().value_or(0) != number) continue;
    pw::Result<pw::ConstByteSpan> field = decoder.ReadBytes();
    if (!field.ok()) {
      // The caller's text is the format string, so read_error and end_error must each hold exactly
      // one %s.
      SUP_LOG(WARN, read_error, field.status().str());
      return false;
    }
    // The inner parser has already logged its reason. Entries it added before failing stay in the
    // map, so a caller must discard the map on false.
    if (!inner(*field, map)) return false;
  }
  // OUT_OF_RANGE is the decoder's normal end of input; another status means the bytes broke off or
  // were malformed.
  if (!status.IsOutOfRange()) {
    SUP_LOG(WARN, end_error, status.str());
    return false;
  }
  return true;
}

}  // namespace

bool VekManifest::ParseFeatureGate(pw::span<const std::byte> bytes, FeatureGateMap& map) {
  StreamDecoder decoder(bytes);
  // Optional, so that a gate whose hash is 0 is told apart from a gate without a hash.
  std::optional<uint32_t> hash;
  // A gate without a value field is stored as false.
  bool value = false;
  while (decoder.Next().ok()) {
    const uint32_t number = decoder.FieldNumber().value_or(0);
    if (number == 1) {
      pw::Result<uint32_t> read = decoder.ReadFixed32();
      if (!read.ok()) {
        SUP_LOG(WARN, "Could not parse name hash field: %s", read.status().str());
        return false;
      }
      hash = *read;
    } else if (number == 2) {
      pw::Result<bool> read = decoder.ReadBool();
      if (!read.ok()) {
        // The hash can be named only when its field came before the value; the two may arrive in
        // either order.
        if (hash.has_value()) {
          SUP_LOG(WARN, "Could not parse flag with hash 0x%x value: %s", *hash,
                  read.status().str());
        } else {
          SUP_LOG(WARN, "Could not parse flag value: %s", read.status().str());
        }
        return false;
      }
      value = *read;
    }
  }
  if (!hash.has_value()) {
    SUP_LOG(WARN, "Feature gate has missing name hash");
    return false;
  }
  // emplace leaves an existing entry alone. Hash 7 given twice as true passes, while 7 as true and
  // then as false is refused, so the order of gates never decides a value.
  auto [it, inserted] = map.emplace(*hash, value);
  if (!inserted && it->second != value) {
    SUP_LOG(WARN, "Unexpected flag collision hash 0x%x value %d", *hash, value ? 1 : 0);
    return false;
  }
  return true;
}

bool VekManifest::ParseFeatureGates(pw::span<const std::byte> bytes, FeatureGateMap& map) {
  return WalkRepeated(bytes, 1, "Could not parse FeatureGate field: %s",
                      "Failed to parse FeatureGates %s", map, ParseFeatureGate);
}

bool VekManifest::ParseManifest(pw::span<const std::byte> bytes, FeatureGateMap& map) {
  // Without this check an empty buffer would reach the end of input at once and pass as a manifest
  // with no gates. An empty gates message inside a manifest is accepted.
  if (bytes.empty()) {
    SUP_LOG(WARN, "Cannot parse manifest from empty buffer");
    return false;
  }
  return WalkRepeated(bytes, 2, "Could not parse FeatureGates field: %s",
                      "Failed to parse manifest %s", map, ParseFeatureGates);
}

bool VekManifest::LoadManifestFromFile(const std::string& path, AppManifest kind,
                                       FeatureGateMap& map) {
  struct stat info {};
  // The existence check uses the resolved path, while the suffix tests, the loaders and the log
  // lines take the path as given.
  if (stat(vek::pathroot::Resolve(path).c_str(), &info) != 0) {
    SUP_LOG(WARN, "Manifest file %s does not exist", path.c_str());
    return false;
  }
  SUP_LOG(DEBUG, "Loading Manifest from file %s", path.c_str());
  if (EndsWith(path, ".elf")) {
    SUP_LOG(DEBUG, "Loading manifest form elf file");
    const char* section_name = kind == AppManifest::kBootloader   ? ".vek.manifest.bootloader"
                               : kind == AppManifest::kDiagnostic ? ".vek.manifest.diagnostic"
                                                                  : "";
    elf_loader::ElfLoader elf(path);
    std::optional<elf_loader::ElfLoader::ElfLoaderSection> section =
        section_name[0] == '\0' ? std::nullopt : elf.GetSectionByName(section_name);
    if (!section.has_value() || section->data == nullptr) {
      SUP_LOG(WARN, "Could not find section %s in manifest file %s", section_name, path.c_str());
      return false;
    }
    // Parsing copies hashes and values into the map, so nothing in the result points into the
    // section once the ELF loader goes out of scope.
    return ParseManifest(pw::span<const std::byte>(section->data, section->size), map);
  }
  if (EndsWith(path, ".bin")) {
    SUP_LOG(DEBUG, "Loading manifest from binary file");
    BinaryImageLoader image = BinaryImageLoader::Load(path);
    if (!image.status().ok()) {
      SUP_LOG(WARN, "Could not load binary image to get manifest`: %s", image.status().str());
      return false;
    }
    // Checked here so that an image without a manifest gets its own warning and not the
    // empty-buffer one.
    if (image.manifest().empty()) {
      SUP_LOG(WARN, "Could not find manifest in binary file");
      return false;
    }
    return ParseManifest(image.manifest(), map);
  }
  SUP_LOG(WARN, "Cannot load manifest: unsupported file extension for %s", path.c_str());
  return false;
}

std::unique_ptr<VekManifest> VekManifest::LoadFromFile(const std::string& path, AppManifest kind) {
  // The map stays local until parsing succeeds, so entries from a failed load are dropped with it.
  FeatureGateMap map;
  if (!LoadManifestFromFile(path, kind, map)) return nullptr;
  return std::unique_ptr<VekManifest>(new VekManifest(std::move(map)));
}

std::unique_ptr<VekManifest> VekManifest::LoadFromBuffer(pw::span<const std::byte> bytes) {
  FeatureGateMap map;
  if (!ParseManifest(bytes, map)) return nullptr;
  return std::unique_ptr<VekManifest>(new VekManifest(std::move(map)));
}

bool VekManifest::IsFeatureEnabled(uint32_t name_hash) const {
  // An unknown hash reads as disabled, the same as a gate stored as false; feature_gates() tells
  // them apart.
  auto it = feature_gates_.find(name_hash);
  return it != feature_gates_.end() && it->second;
}

}  // namespace mcu_supervisord
