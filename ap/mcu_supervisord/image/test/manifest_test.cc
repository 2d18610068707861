// The firmware manifest's feature gates, from buffers and from images.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "mcu_supervisord/image/vek_manifest.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using testing::TestRoot;

// Protobuf varint: seven bits per byte, lowest first, with the high bit set on every byte but the
// last. 300 becomes 0xAC 0x02. The loop tests at its end so that 0 still yields one byte.
std::string Varint(uint64_t value) {
  std::string out;
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(static_cast<char>(byte));
  } while (value != 0);
  return out;
}
// The key packs the field number above wire type 2, so field 2 starts with 0x12; the body's length
// follows as a varint.
std::string Delimited(uint32_t field, const std::string& body) {
  return Varint(field << 3 | 2) + Varint(body.size()) + body;
}
// Wire type 5: four bytes, lowest first, whatever the value. Field 1 gives the key 0x0D.
std::string Fixed32(uint32_t field, uint32_t value) {
  std::string out = Varint(field << 3 | 5);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}
// One gate message: the name hash as fixed32 field 1 and the value as varint field 2, seven bytes
// when the value is written as here.
std::string Gate(uint32_t hash, bool enabled) {
  return Fixed32(1, hash) + Varint(2 << 3) + Varint(enabled ? 1 : 0);
}
// Wraps each gate as field 1 of a gates message, which is itself field 2 of the manifest, matching
// the two nested walks of the parser.
std::string Gates(std::initializer_list<std::string> gates) {
  std::string body;
  for (const std::string& gate : gates) body += Delimited(1, gate);
  return Delimited(2, body);
}

std::unique_ptr<VekManifest> Load(const std::string& bytes) {
  return VekManifest::LoadFromBuffer(
      pw::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

TEST(VekManifestTest, GatesAndTheirValues) {
  // One unknown field each of the varint, fixed32 and length-delimited kinds; placed both beside
  // the gates and inside one, they must be skipped without disturbing the result.
  const std::string unknown = Varint(5 << 3) + Varint(300) + Fixed32(9, 7) + Delimited(4, "zz");
  // Two gates messages fill the same map, and the first hash comes twice with the same value,
  // which is not a collision.
  auto manifest = Load(unknown + Gates({Gate(0xa3035ec3, true), Fixed32(1, 0x1234) + unknown}) +
                       Gates({Gate(0xa3035ec3, true), Gate(0x5, false)}));
  ASSERT_NE(manifest, nullptr);
  EXPECT_TRUE(manifest->IsFeatureEnabled(kCrashSignalOnGpioFeature));
  EXPECT_FALSE(manifest->IsFeatureEnabled(0x1234));  // no value: false
  // IsFeatureEnabled gives false for both a stored false and an absent gate, so the map itself is
  // checked to show that the gate was kept.
  EXPECT_EQ(manifest->feature_gates().count(0x1234), 1u);
  EXPECT_FALSE(manifest->IsFeatureEnabled(0x5));
  EXPECT_FALSE(manifest->IsFeatureEnabled(0x6));

  auto empty = Load(Delimited(1, "other"));
  ASSERT_NE(empty, nullptr);  // no field 2: an empty map
  EXPECT_TRUE(empty->feature_gates().empty());
}

TEST(VekManifestTest, RefusedManifests) {
  // Each row breaks a different step and names the warning that step logs. The truncated row keeps
  // 5 of 11 bytes: the outer field announces 9 bytes and only 3 follow, so the failure belongs to
  // the outer walk.
  const struct {
    const char* name;
    std::string bytes;
    const char* warning;
  } cases[] = {
      {"empty", "", "Cannot parse manifest from empty buffer"},
      {"collision", Gates({Gate(7, true), Gate(7, false)}),
       "Unexpected flag collision hash 0x7 value 0"},
      {"missing hash", Gates({Varint(2 << 3) + Varint(1)}), "Feature gate has missing name hash"},
      {"empty gate", Gates({""}), "Feature gate has missing name hash"},
      {"hash of the wrong type", Gates({Varint(1 << 3) + Varint(1)}),
       "Could not parse name hash field"},
      {"value of the wrong type", Gates({Fixed32(1, 9) + Fixed32(2, 1)}),
       "Could not parse flag with hash 0x9 value"},
      {"truncated", Gates({Gate(1, true)}).substr(0, 5), "Failed to parse manifest"},
      {"gates of the wrong type", Varint(2 << 3) + Varint(1), "Could not parse FeatureGates field"},
      {"bad gates body", Delimited(2, "\xff"), "Failed to parse FeatureGates"},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row, so a warning logged by an earlier row cannot satisfy a later
    // one.
    vek::android_log::ScopedCapture log;
    EXPECT_EQ(Load(c.bytes), nullptr) << c.name;
    EXPECT_TRUE(log.Contains(c.warning)) << c.name;
  }
}

TEST(VekManifestTest, FromImageFiles) {
  TestRoot root;
  vek::android_log::ScopedCapture log;
  std::ifstream in(std::string(SUPERVISOR_FIXTURES) + "/image.elf", std::ios::binary);
  std::stringstream elf;
  elf << in.rdbuf();
  root.Write("/vendor/firmware/mcu.elf", elf.str());
  auto from_elf =
      VekManifest::LoadFromFile("/vendor/firmware/mcu.elf", VekManifest::AppManifest::kDiagnostic);
  ASSERT_NE(from_elf, nullptr);
  EXPECT_TRUE(from_elf->IsFeatureEnabled(kCrashSignalOnGpioFeature));
  // The same image has no section for the other kind, so the kind must select the section by name
  // and not fall back to the diagnostic one.
  EXPECT_EQ(
      VekManifest::LoadFromFile("/vendor/firmware/mcu.elf", VekManifest::AppManifest::kBootloader),
      nullptr);
  EXPECT_TRUE(log.Contains(
      "Could not find section .vek.manifest.bootloader in manifest file /vendor/firmware/mcu.elf"));

  const std::string manifest = Gates({Gate(42, true)});
  // A binary image's manifest block: the tag, four zero bytes, the size as four bytes lowest
  // first, four more zero bytes, then the manifest. Here the manifest is 11 bytes, so the size
  // reads 0B 00 00 00.
  std::string block = std::string("MNFT", 4) + std::string(4, '\0');
  for (int i = 0; i < 4; ++i)
    block.push_back(static_cast<char>((manifest.size() >> (8 * i)) & 0xFF));
  root.Write("/vendor/firmware/mcu.bin", block + std::string(4, '\0') + manifest + "BOOT");
  auto from_bin =
      VekManifest::LoadFromFile("/vendor/firmware/mcu.bin", VekManifest::AppManifest::kDiagnostic);
  ASSERT_NE(from_bin, nullptr);
  EXPECT_TRUE(from_bin->IsFeatureEnabled(42));
  // Without a block the image still loads, and the refusal comes from the check for an empty
  // manifest.
  root.Write("/vendor/firmware/plain.bin", "BOOT");
  EXPECT_EQ(VekManifest::LoadFromFile("/vendor/firmware/plain.bin",
                                      VekManifest::AppManifest::kDiagnostic),
            nullptr);
  EXPECT_TRUE(log.Contains("Could not find manifest in binary file"));

  // The file has to exist, because existence is checked before the extension and would otherwise
  // produce the other warning.
  root.Write("/vendor/firmware/mcu.hex", "x");
  EXPECT_EQ(
      VekManifest::LoadFromFile("/vendor/firmware/mcu.hex", VekManifest::AppManifest::kDiagnostic),
      nullptr);
  EXPECT_TRUE(log.Contains("Cannot load manifest: unsupported file extension for"));
  EXPECT_EQ(
      VekManifest::LoadFromFile("/vendor/firmware/none.elf", VekManifest::AppManifest::kDiagnostic),
      nullptr);
  EXPECT_TRUE(log.Contains("Manifest file /vendor/firmware/none.elf does not exist"));
}

}  // namespace
}  // namespace mcu_supervisord
