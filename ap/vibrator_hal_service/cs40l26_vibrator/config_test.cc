/*
 * Checks the configuration loader against files and properties that each test writes under a
 * scratch root. The fixture first puts a complete, valid device in place, and a test then spoils
 * or replaces one part and calls load again. Results are checked in three places: the returned
 * config, the error text and the captured Android log. The tests pin down which inputs are
 * mandatory (driver versions, firmware, wavetable, float properties) and which only cause a
 * warning (tuning files).
 */
#include "cs40l26_vibrator/config.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <fstream>

#include "android-base/properties.h"
#include "pathroot/pathroot.h"
#include "vibhal/text.h"
#include "vibrator_logger/vibrator_logger.h"

namespace cs40l26_vibrator::config {
namespace {

// The service's layers: records from INFO up reach the Android log.
class LogLayers : public ::testing::Environment {
 public:
  // The log-based tests read what load writes under "vibhal", so the logger has to be set up
  // before the first test body runs. An Environment does this once for the whole program.
  void SetUp() override { vibrator_logger::VibratorLogger::init_logger(); }
};
// AddGlobalTestEnvironment takes ownership of the object, so nothing here deletes it. The variable
// exists only to make the call happen during static initialisation, before the tests run.
const auto* const log_layers = ::testing::AddGlobalTestEnvironment(new LogLayers);

// Replaces the whole file, so a later Put with shorter content leaves no old bytes behind. Binary
// mode keeps zero and 0xff bytes as given.
void Put(const std::string& system_path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(system_path);
  std::ofstream(vek::pathroot::Resolve(system_path), std::ios::binary) << bytes;
}

// A firmware file with the version bytes at 113.
std::string Firmware(uint8_t a, uint8_t b, uint8_t c) {
  // 120 zero bytes are enough to cover the last version byte at index 115; writing past the end of
  // the string through [] would be undefined.
  std::string bytes(120, '\0');
  bytes.replace(0, 4, "WMFW");
  bytes[113] = static_cast<char>(a);
  bytes[114] = static_cast<char>(b);
  bytes[115] = static_cast<char>(c);
  return bytes;
}

// A tuning file whose header holds `path` (and a zero) from byte 36.
std::string Tuning(const std::string& path, bool terminated = true) {
  std::string bytes(36, 'H');
  bytes += path;
  // The zero is built as a one-character string because a literal starting with \0 would be taken
  // as empty. Without the terminator the path runs to the end of the file, which is the error
  // case.
  if (terminated) bytes += std::string(1, '\0') + "rest of the header";
  return bytes;
}

// The device's versions, firmware folder and properties, all valid.
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("/sys/module/cs40l26_core/version", "16.4.0\n");
    Put("/sys/module/cl_dsp_core/version", "3.1.5\n");
    Put("/vendor/firmware/cs40l26.wmfw", Firmware(7, 2, 10));
    Put("/vendor/firmware/cs40l26-calib.wmfw", Firmware(7, 1, 0));
    // The space after \x02 matters: a hex escape takes every hex digit that follows, so "\x02Date"
    // would swallow the D and the a.
    Put("/vendor/firmware/cs40l26.bin", "WMDR\x01\x02 Date: 2024-01-31 10:42:00 Tool: wt");
    for (const char* name :
         {"cs40l26-svc.bin", "cs40l26-calib.bin", "cs40l26-dvl.bin", "cs40l26-dbc.bin"}) {
      // The double backslashes give single ones in the file. The expected version is the part
      // after the last of them, here the file's own name.
      Put(std::string("/vendor/firmware/") + name,
          Tuning(std::string("C:\\tuning\\watch\\v3\\") + name));
    }
    // Most values are plain, but " 8 " and "1.5e0" show that surrounding blanks and exponents are
    // accepted; they load as 8.0 and 1.5. The debug dump property is left unset on purpose of the
    // default, which is false.
    const std::pair<const char*, const char*> properties[] = {
        {"persist.vendor.vibrator.hal.pwle.frequency.min_hz", "50.0"},
        {"ro.vendor.vibrator.hal.device.mass", "0.21"},
        {"ro.vendor.vibrator.hal.loc.coeff", "2.75"},
        {"ro.vendor.vibrator.hal.bl.factor", "4.5"},
        {"ro.vendor.vibrator.hal.damping.q.factor", " 8 "},
        {"ro.vendor.vibrator.hal.dvl.q.factor", "2"},
        {"ro.vendor.vibrator.hal.dvl.lra.f0.v", "1.5e0"},
        {"ro.vendor.vibrator.hal.dvl.lra.non.f0.v", "3.0"},
    };
    for (const auto& [name, value] : properties) SetProp(name, value);
  }
  static void SetProp(const std::string& name, const std::string& value) {
    // A fatal assertion leaves only this helper, not the test that called it, so a failed set is
    // reported but the caller carries on.
    ASSERT_TRUE(android::base::SetPropertyForTesting(name, value));
  }

  // Members are built before SetUp runs, so the scratch root and the log capture are already in
  // place when the first file is written.
  vek::pathroot::TempRoot root_{"config_test"};
  vek::android_log::ScopedCapture log_;
};

TEST(VersionTest, ParsesVersionTexts) {
  struct Case {
    const char* text;
    const char* parsed;  // or the error
  } cases[] = {
      {"16.4.0", "16.4.0"},
      {"ver 16.4.0\n", "16.4.0"},
      {"1.2.3.4", "1.2.3"},
      {"v+7.0.01", "7.0.1"},
      {"16.4", "Invalid version string: 16.4"},
      {"no digits", "Invalid version string: "},
      {"16.x.0", "Failed to parse minor version: x"},
      {"4294967296.0.0", "Failed to parse major version: 4294967296"},
      {"1.2.3-rc1", "Failed to parse patch version: 3-rc1"},
      {"1.2.", "Failed to parse patch version: "},
  };
  // Text before the first digit is skipped, which is why "no digits" reports an empty remainder. A
  // fourth part is ignored, while fewer than three is an error. 4294967296 is 2^32, one more than
  // an unsigned 32-bit number can hold.
  for (const Case& c : cases) {
    auto version = Version::parse(c.text);
    EXPECT_EQ(version.ok() ? version.value().ToString() : version.error().ToString(), c.parsed)
        << c.text;
  }
  // The minor number decides here (3 < 4) although the patch number 9 is larger than 0, so the
  // order goes from major to patch.
  EXPECT_LT((Version{16, 3, 9}), (Version{16, 4, 0}));
}

TEST_F(ConfigTest, LoadsPropertiesAndLogsTheVersions) {
  auto config = load("vendor.vibrator.hal");
  ASSERT_TRUE(config.ok()) << config.error().ToString();
  EXPECT_EQ(config.value().ToString(),
            "Config { pwle_frequency_min_hz: 50.0, device_mass_kg: 0.21, loc_coeff: 2.75, "
            "bl_factor: 4.5, damping_q_factor: 8.0, dvl_q_factor: 2.0, dvl_lra_f0_v: 1.5, "
            "dvl_lra_non_f0_v: 3.0, debug_dump_enabled: false, dvl_peq_separator: \"\\n\", "
            "dep_enabled: true }");
  const std::vector<std::string> lines = log_.Texts("vibhal");
  for (const char* line :
       {"Haptics Driver Version: 16.4.0", "DSP Driver Version: 3.1.5",
        "Firmware 'cs40l26.wmfw' Version: 7.2.10", "Firmware 'cs40l26-calib.wmfw' Version: 7.1.0",
        "Wavetable cs40l26.bin: 2024-01-31",
        "Tuning File 'cs40l26-svc.bin' Version: cs40l26-svc.bin",
        "Tuning File 'cs40l26-dbc.bin' Version: cs40l26-dbc.bin"}) {
    // Looks for the whole line anywhere in the log, so neither the order nor additional lines
    // matter.
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(ConfigTest, TheDriverVersionDecidesSeparatorAndErrorLog) {
  struct Case {
    const char* version;
    const char* separator;
    bool dep;
  } cases[] = {{"16.3.9", " ", false},
               {"16.4.0", "\n", true},
               {"17.0.0", "\n", true},
               {"15.9.99", " ", false}};
  // 16.4.0 is the first version with the newline separator and the error log. 15.9.99 guards
  // against comparing the parts separately: its minor 9 is above 4, but the major 15 is below 16.
  for (const Case& c : cases) {
    Put("/sys/module/cs40l26_core/version", c.version);
    auto config = load("vendor.vibrator.hal");
    ASSERT_TRUE(config.ok()) << c.version;
    EXPECT_EQ(config.value().dvl_peq_separator, c.separator) << c.version;
    EXPECT_EQ(config.value().dep_enabled, c.dep) << c.version;
  }
}

TEST_F(ConfigTest, FailuresOfVersionsStopTheLoad) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"/vendor/firmware/cs40l26.wmfw", std::string(115, '\0'),
       "Failed to read Firmware 'cs40l26.wmfw' version: Failed to read version bytes from: "
       "\"/vendor/firmware/cs40l26.wmfw\": failed to fill whole buffer"},
      {"/sys/module/cs40l26_core/version", "16.4",
       "Failed to parse Haptics Driver version: Invalid version string: 16.4"},
      {"/sys/module/cl_dsp_core/version", "\xff",
       "Failed to read DSP Driver version: Failed to read from path: "
       "/sys/module/cl_dsp_core/version: "
       "stream did not contain valid UTF-8"},
      {"/vendor/firmware/cs40l26.bin", "header Date: 2024",
       "Failed to read Wavetable cs40l26.bin version: 'Date: ' string was malformed in "
       "/vendor/firmware/cs40l26.bin"},
      {"/vendor/firmware/cs40l26.bin", "header without a date",
       "Failed to read Wavetable cs40l26.bin version: 'Date: ' string not found in "
       "/vendor/firmware/cs40l26.bin"},
  };
  for (const Case& c : cases) {
    // Restores all files and properties, since the previous case left one of them broken and its
    // error would hide the one expected now.
    SetUp();
    // The firmware case has 115 bytes, indexes 0 to 114, so the third version byte at 115 is just
    // missing and the read comes up short.
    Put(c.path, c.bytes);
    auto config = load("vendor.vibrator.hal");
    ASSERT_FALSE(config.ok()) << c.path;
    EXPECT_EQ(config.error().ToString(), c.error);
  }
  SetUp();
  // A missing firmware file stops the load, unlike the missing tuning file with a similar name in
  // the next test.
  ASSERT_EQ(::unlink(vek::pathroot::Resolve("/vendor/firmware/cs40l26-calib.wmfw").c_str()), 0);
  auto missing = load("vendor.vibrator.hal");
  ASSERT_FALSE(missing.ok());
  // Compares one link of the error chain, so the wording of the others is not fixed here.
  EXPECT_EQ(missing.error().chain()[1],
            "Failed to open firmware file: \"/vendor/firmware/cs40l26-calib.wmfw\"");
}

TEST_F(ConfigTest, TuningFileFailuresOnlyWarn) {
  Put("/vendor/firmware/cs40l26-svc.bin", Tuning("C:\\tuning\\svc_v12.bin"));
  Put("/vendor/firmware/cs40l26-dvl.bin", Tuning("C:\\tuning\\dvl.bin", /*terminated=*/false));
  Put("/vendor/firmware/cs40l26-dbc.bin", Tuning("dbc.bin"));
  ASSERT_EQ(::unlink(vek::pathroot::Resolve("/vendor/firmware/cs40l26-calib.bin").c_str()), 0);
  // Three of the four tuning files are unusable at this point, each in its own way, and the load
  // must still succeed.
  ASSERT_TRUE(load("vendor.vibrator.hal").ok());
  const std::vector<std::string> lines = log_.Texts("vibhal");
  for (const char* line :
       {"Tuning File 'cs40l26-svc.bin' Version: svc_v12.bin",
        "Could not read Tuning File 'cs40l26-calib.bin' Version: Failed to open tuning file: "
        "/vendor/firmware/cs40l26-calib.bin: No such file or directory (errno 2)",
        "Could not read Tuning File 'cs40l26-dvl.bin' Version: No null terminator found in version "
        "string from /vendor/firmware/cs40l26-dvl.bin",
        "Could not read Tuning File 'cs40l26-dbc.bin' Version: '\\' not found in version string "
        "from /vendor/firmware/cs40l26-dbc.bin"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
}

TEST_F(ConfigTest, FloatPropertiesAreMandatoryNumbers) {
  struct Case {
    const char* value;
    const char* result;  // the float's text or the error
  } cases[] = {
      {"abc",
       "Failed to parse property 'ro.vendor.vibrator.hal.bl.factor' with value 'abc': invalid "
       "float literal"},
      {"", "System property 'ro.vendor.vibrator.hal.bl.factor' not found"},
      {"0x10", nullptr},
      {"1e", nullptr},
      {".", nullptr},
      {"nan(1)", nullptr},
      {"1.5 2", nullptr},
      {" -2.5e1\n", "-25.0"},
      {"5.", "5.0"},
      {".5", "0.5"},
      {"+INF", "inf"},
      {"-Infinity", "-inf"},
      {"NaN", "NaN"},
  };
  for (const Case& c : cases) {
    SetProp("ro.vendor.vibrator.hal.bl.factor", c.value);
    auto config = load("vendor.vibrator.hal");
    // These cases accept any error text. Several, such as "0x10" and "nan(1)", are forms that
    // strtof would take, so the table holds the parser to a narrower syntax.
    if (c.result == nullptr) {
      EXPECT_FALSE(config.ok()) << c.value;
    } else if (config.ok()) {
      // Comparing text rather than floats lets the NaN case work, since NaN is not equal to
      // itself. If a value meant to fail is accepted, it ends up here and differs from the
      // expected error.
      EXPECT_EQ(vibhal::FloatText(config.value().bl_factor), c.result) << c.value;
    } else {
      EXPECT_EQ(config.error().ToString(), c.result) << c.value;
    }
  }
}

TEST_F(ConfigTest, OnlyExactlyTrueTurnsTheDebugDumpOn) {
  for (const auto& [value, enabled] : {std::pair<const char*, bool>{"true", true},
                                       {" true\n", true},
                                       {"TRUE", false},
                                       {"1", false},
                                       {"", false}}) {
    // Blanks around the word are trimmed, but case counts and "1" is not accepted. Unlike the
    // float properties, an empty value is not an error and means false.
    SetProp("persist.vendor.vibrator.hal.pcm.debug.dump", value);
    auto config = load("vendor.vibrator.hal");
    ASSERT_TRUE(config.ok());
    EXPECT_EQ(config.value().debug_dump_enabled, enabled) << value;
  }
}

}  // namespace
}  // namespace cs40l26_vibrator::config
