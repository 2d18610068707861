// The channel-sounding calibration loader: packet layout, the file order,
// and the reload from the property's file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "android/log_capture.h"
#include "bluetooth_hal/config/cs_config_loader.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::config {
namespace {

namespace fs = std::filesystem;
using hci::HalPacket;

// 258 is 0x0102, so the opcode bytes come out as 02 01, and the sub_opcode byte 07 goes before the
// data.
constexpr char kOneCommand[] =
    R"({"commands": [{"packet_type": 1, "opcode": 258, "payload_length": 3,
                      "sub_opcode": [7], "data": [1, 2]}]})";
// Covers the edges of the conversion: 64512 is 0xFC00 and gives 00 FC, 511 (0x1FF) is cut to its
// low byte FF, and the second command leaves out payload_length, which then reads as 0.
constexpr char kTwoCommands[] =
    R"({"commands": [{"packet_type": 1, "opcode": 64512, "payload_length": 1, "data": [511]},
                     {"packet_type": 1, "opcode": 3075}]})";

// Gives each test an empty temporary root and cleared properties, so the loader's absolute paths
// resolve inside that root and no file or property carries over from another test.
class CsConfigLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    util::ClearPropertiesForTesting();
    char pattern[] = "/tmp/bt_hal_cs_config_XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array rather than a literal.
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
  }
  void TearDown() override {
    util::ClearPropertiesForTesting();
    // The root redirection ends before its directory is deleted. The error_code overload keeps a
    // failed removal from throwing out of the teardown.
    scoped_root_.reset();
    std::error_code error;
    fs::remove_all(root_, error);
  }
  // The stream is a temporary, closed at the end of the statement, so the text is fully written
  // before a loader opens the file.
  static void Write(const std::string& path, const std::string& text) {
    vek::pathroot::MakeParentDirs(path);
    std::ofstream(vek::pathroot::Resolve(path)) << text;
  }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
};

TEST_F(CsConfigLoaderTest, CommandsBecomePacketsInOrder) {
  CsConfigLoaderImpl loader(/*load_files=*/false);
  ASSERT_TRUE(loader.LoadConfigFromString(kOneCommand));
  // No property is set here, so the fetch reloads nothing and returns just what the string gave.
  EXPECT_EQ(loader.GetCsCalibrationCommands(),
            (std::vector<HalPacket>{{0x01, 0x02, 0x01, 0x03, 0x07, 0x01, 0x02}}));
  ASSERT_TRUE(loader.LoadConfigFromString(kTwoCommands));
  EXPECT_EQ(loader.GetCsCalibrationCommands(),
            (std::vector<HalPacket>{{0x01, 0x00, 0xFC, 0x01, 0xFF}, {0x01, 0x03, 0x0C, 0x00}}));
  EXPECT_EQ(loader.DumpConfigToString(),
            "--- CsConfigLoaderImpl State ---\nCS Calibration Commands Loaded: 2 command(s)\n" +
                std::string(31, '-') + "\n");
  // No commands or no JSON: refused, the list stays.
  EXPECT_FALSE(loader.LoadConfigFromString(R"({"commands": []})"));
  EXPECT_FALSE(loader.LoadConfigFromString("{"));
  EXPECT_EQ(loader.GetCsCalibrationCommands().size(), 2u);
}

TEST_F(CsConfigLoaderTest, ProductFileStandsInOnlyForAnUnusableCommonFile) {
  util::SetPropertyForTesting("ro.product.name", "abc");
  const std::string product =
      "/vendor/etc/bluetooth/bluetooth_channel_sounding_calibration_abc.json";
  Write(product, kTwoCommands);
  Write(kCsCalibrationFile, kOneCommand);
  EXPECT_EQ(CsConfigLoaderImpl().GetCsCalibrationCommands().size(), 1u);

  // The common file still opens and parses but has no commands, which must send the loader on to
  // the product file with its two.
  Write(kCsCalibrationFile, R"({"commands": []})");
  vek::android_log::ScopedCapture capture;
  EXPECT_EQ(CsConfigLoaderImpl().GetCsCalibrationCommands().size(), 2u);
  EXPECT_TRUE(capture.Contains("Successfully loaded product-specific calibration config from '" +
                               product + "'."));

  fs::remove(vek::pathroot::Resolve(product));
  fs::remove(vek::pathroot::Resolve(kCsCalibrationFile));
  EXPECT_TRUE(CsConfigLoaderImpl().GetCsCalibrationCommands().empty());
  EXPECT_TRUE(capture.Contains("LoadConfig: Failed to load calibration config from any source."));
}

TEST_F(CsConfigLoaderTest, PropertyFileIsReadOnEveryCallAndAFailureKeepsTheList) {
  CsConfigLoaderImpl loader(/*load_files=*/false);
  ASSERT_TRUE(loader.LoadConfigFromString(kOneCommand));
  // The property is set only after a list is loaded, so the first fetch has something to fall back
  // on while the file does not exist yet.
  util::AndroidBaseWrapper::GetWrapper().SetProperty(kCsConfigPathProperty, "/data/cs.json");
  vek::android_log::ScopedCapture capture;
  EXPECT_EQ(loader.GetCsCalibrationCommands().size(), 1u);  // missing file: kept
  EXPECT_TRUE(capture.Contains("LoadConfigFromFile: Failed to open json file /data/cs.json"));
  Write("/data/cs.json", kTwoCommands);
  EXPECT_EQ(loader.GetCsCalibrationCommands().size(), 2u);
  // Going from two commands back to one shows that a reload replaces the list and does not append
  // to it.
  Write("/data/cs.json", kOneCommand);
  EXPECT_EQ(loader.GetCsCalibrationCommands().size(), 1u);
  Write("/data/cs.json", "not json");
  EXPECT_EQ(loader.GetCsCalibrationCommands().size(), 1u);
}

}  // namespace
}  // namespace bluetooth_hal::config
