// The manifests generated at build time read back with the schema.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>

#include "gtest/gtest.h"
#include "vek_manifest.pb.h"

namespace {

// FNV-1a: XOR in each byte, then multiply, with the product wrapping modulo 2^32. The unsigned
// char keeps bytes above 127 from being sign-extended before the XOR.
uint32_t Fnv1a32(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) hash = (hash ^ c) * 16777619u;
  return hash;
}

vek::manifest::Manifest Read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  vek::manifest::Manifest manifest;
  // A parse failure is recorded with the path but does not end the test; the caller still gets the
  // manifest.
  EXPECT_TRUE(manifest.ParseFromString(bytes)) << path;
  return manifest;
}

TEST(ManifestTest, ListedFeaturesBecomeGatesInOrder) {
  const auto manifest = Read(VEK_TEST_MANIFEST);
  const auto& gates = manifest.feature_gates().feature_gate();
  // Ends the test on a wrong count, since the lines below index up to gates[2].
  ASSERT_EQ(gates.size(), 3);
  EXPECT_EQ(gates[0].name_hash(), Fnv1a32("alpha"));
  EXPECT_TRUE(gates[0].enabled());
  EXPECT_EQ(gates[1].name_hash(), Fnv1a32("beta"));
  EXPECT_FALSE(gates[1].enabled());
  // This hash is expected as a literal number, not computed from a name as for the other two.
  EXPECT_EQ(gates[2].name_hash(), 0x2Au);
  EXPECT_TRUE(gates[2].enabled());
}

TEST(ManifestTest, DisabledGatesLeaveTheirFlagOut) {
  std::ifstream in(VEK_TEST_MANIFEST, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // field 2 { field 1 { fixed32 hash, varint 1 } x2 with one flag left out }
  // = 0x12 len, then per gate 0x0A len 0x0D hash[4] (0x10 0x01).
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x12);
  // An enabled gate takes 2 + 5 + 2 = 9 bytes and the disabled one 7, so with the outer tag and
  // length the file has 27. A flag written out as false would make it 29.
  EXPECT_EQ(bytes.size(), 2u + (2 + 5 + 2) + (2 + 5) + (2 + 5 + 2));
}

TEST(ManifestTest, FirmwareManifestHasOneGatePerListedFeature) {
  std::ifstream list(VEK_FIRMWARE_FEATURES);
  int features = 0;
  for (std::string line; std::getline(list, line);) {
    // Without a '#', find returns npos and substr keeps the whole line. Blank and comment-only
    // lines are not counted.
    line = line.substr(0, line.find('#'));
    if (line.find_first_not_of(" \t") != std::string::npos) ++features;
  }
  const auto manifest = Read(VEK_FIRMWARE_MANIFEST);
  EXPECT_EQ(manifest.feature_gates().feature_gate_size(), features);
  bool crash_line_gate_listed = false;
  for (const auto& gate : manifest.feature_gates().feature_gate()) {
    // The gate is matched by hash at any position, so the feature list may be reordered.
    if (gate.name_hash() == 0xa3035ec3u) crash_line_gate_listed = true;
  }
  EXPECT_TRUE(crash_line_gate_listed);
}

}  // namespace
