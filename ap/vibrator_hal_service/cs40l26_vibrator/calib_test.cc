/*
 * Tests the calibration load end to end against a temporary file tree that stands in for the
 * device. Each test puts a calibration file or stored chip values in place, calls CalData::load
 * through the fixture, then compares the returned data, the attribute files and the captured log
 * lines. The filter is judged by its computed frequency response rather than by fixed
 * coefficients. Expected values are chosen to be exact in the fixed-point formats, so many can be
 * compared without a tolerance.
 */
#include "cs40l26_vibrator/calib.h"

#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <sstream>

#include "pathroot/pathroot.h"
#include "vibrator_logger/vibrator_logger.h"

namespace cs40l26_vibrator::calib {
namespace {

// Sets up logging once before the first test, so that the messages emitted by load can reach the
// log capture.
class LogLayers : public ::testing::Environment {
 public:
  void SetUp() override { vibrator_logger::VibratorLogger::init_logger(); }
};
// Registered during static initialisation, ahead of the test run. GoogleTest takes ownership of
// the object and deletes it.
const auto* const log_layers = ::testing::AddGlobalTestEnvironment(new LogLayers);

constexpr char kChip[] = "/sys/devices/platform/cs40l26";

void Put(const std::string& system_path, const std::string& bytes) {
  vek::pathroot::MakeParentDirs(system_path);
  std::ofstream(vek::pathroot::Resolve(system_path), std::ios::binary) << bytes;
}
std::string Contents(const std::string& system_path) {
  std::ifstream in(vek::pathroot::Resolve(system_path), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
std::string Attribute(const std::string& name) { return Contents(std::string(kChip) + "/" + name); }

// The voltages 1 and 4 give a peak gain of 4, which the filter test relies on.
config::Config NewDriverConfig() {
  config::Config config;
  config.dvl_peq_separator = "\n";
  config.dep_enabled = true;
  config.dvl_q_factor = 2.0f;
  config.dvl_lra_f0_v = 1.0f;
  config.dvl_lra_non_f0_v = 4.0f;
  return config;
}

// The chip's calibration attributes (empty, so a write shows exactly what
// was written) and its stored values.
class CalibTest : public ::testing::Test {
 protected:
  // The attribute files are created before the controller is opened on their folder.
  void SetUp() override {
    Put(std::string(kChip) + "/calibration/f0_stored", "");
    Put(std::string(kChip) + "/calibration/redc_stored", "");
    Put(std::string(kChip) + "/calibration/dvl_peq_coefficients", "");
    sysfs_.emplace(sys_utils::SysfsController::create(kChip).value());
  }
  void StoreOnChip(const char* f0, const char* redc) {
    Put(std::string(kChip) + "/calibration/f0_stored", f0);
    Put(std::string(kChip) + "/calibration/redc_stored", redc);
  }
  vibhal::Result<CalData> Load(const config::Config& config = NewDriverConfig()) {
    return CalData::load(*sysfs_, config);
  }
  // Matches a whole message, not a part of it, so the tests pin the exact wording of the log.
  bool Logged(const std::string& line) {
    const std::vector<std::string> lines = log_.Texts("vibhal");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  // Declared first, so it is built before the other members and destroyed after them; the tree
  // outlives the controller that works in it.
  vek::pathroot::TempRoot root_{"calib_test"};
  vek::android_log::ScopedCapture log_;
  std::optional<sys_utils::SysfsController> sysfs_;
};

TEST_F(CalibTest, TheFileGivesTheValuesAndIsPassedToTheChip) {
  // One file covers the parser's edge cases: a CRLF ending, no space after a colon, a space before
  // one, a line without a colon, an unknown key, and a repeated key whose second value must win.
  Put(kCalibrationFile,
      "f0_measured: 0x2A8000\r\nredc_measured:0x50000\ncomment\n"
      "q_measured : 0x90000\nq_measured : 0xA0000\nother: 1\n");
  auto data = Load();
  ASSERT_TRUE(data.ok()) << data.error().ToString();
  // 0x2A8000 / 2^14 = 170, and for redc 0x50000 / 2^15 = 10.
  EXPECT_EQ(data.value().f0, 170.0f);
  EXPECT_EQ(data.value().redc, 10.0f);
  EXPECT_EQ(data.value().q, 10.0f);
  EXPECT_EQ(Attribute("calibration/f0_stored"), "0x2A8000");
  EXPECT_EQ(Attribute("calibration/redc_stored"), "0x50000");
  EXPECT_TRUE(Logged("Parse cs40l26.cal successfully: f0=0x2A8000, redc=0x50000, q=0xA0000"));
  EXPECT_TRUE(Logged("Loaded Calibration Data: F0=170.00 Hz, Redc=10.00 \u03A9, Q=Some(10.0)."));
}

// A missing key and a missing file must both lead to the fallback, each with its own reason in the
// warning. The stored 0x00154000 / 2^14 is 85 Hz, half the file's value, so the result shows which
// source was used.
TEST_F(CalibTest, WithoutAUsableFileTheChipsStoredValuesServe) {
  StoreOnChip("0x00154000\n", "0x00028000\n");
  struct Case {
    const char* file;  // nullptr: none
    const char* reason;
  } cases[] = {
      {"f0_measured: 0x2A8000\nredc_measured:0x50000\n",
       "Key 'q_measured' not found in calibration file"},
      {"redc_measured:0x50000\nq_measured: 1\n", "Key 'f0_measured' not found in calibration file"},
      {nullptr, "Could not read calibration file at: /mnt/vendor/persist/haptics/cs40l26.cal"},
  };
  for (const Case& c : cases) {
    // Without this, lines logged by the previous case could satisfy the checks of the next.
    log_.Clear();
    if (c.file != nullptr) {
      Put(kCalibrationFile, c.file);
    } else {
      ::unlink(vek::pathroot::Resolve(kCalibrationFile).c_str());
    }
    auto data = Load();
    ASSERT_TRUE(data.ok()) << data.error().ToString();
    EXPECT_EQ(data.value().f0, 85.0f);
    EXPECT_EQ(data.value().redc, 5.0f);
    EXPECT_FALSE(data.value().q.has_value());
    EXPECT_TRUE(Logged(std::string("Failed to load from cal file '") + kCalibrationFile +
                       "' (Reason: " + c.reason + "). Falling back to sysfs."));
    EXPECT_TRUE(Logged("Loaded from sysfs: f0=0x00154000, redc=0x00028000"));
    EXPECT_TRUE(Logged("Loaded Calibration Data: F0=85.00 Hz, Redc=5.00 \u03A9, Q=None."));
    // The stored text still ends in its newline, which the logged value lacks; writing the value
    // back would have dropped it.
    EXPECT_EQ(Attribute("calibration/f0_stored"), "0x00154000\n");  // not written
  }
}

// A key that is present with a bad value fails the load instead of falling back. The cases break
// f0, redc and q in turn; the q case matters most, since f0 and redc have already converted by
// then.
TEST_F(CalibTest, ABadValueWritesNothing) {
  // Starts with content, so that even a write of an empty string would be noticed.
  Put(std::string(kChip) + "/calibration/dvl_peq_coefficients", "before");
  for (const char* file : {"f0_measured: 0x2A80G0\nredc_measured:0x50000\nq_measured:0xA0000\n",
                           "f0_measured: 0x2A8000\nredc_measured:-5\nq_measured:0xA0000\n",
                           "f0_measured: 0x2A8000\nredc_measured:0x50000\nq_measured:\n"}) {
    Put(kCalibrationFile, file);
    auto data = Load();
    ASSERT_FALSE(data.ok()) << file;
    EXPECT_EQ(Attribute("calibration/f0_stored"), "") << file;
    EXPECT_EQ(Attribute("calibration/redc_stored"), "") << file;
    EXPECT_EQ(Attribute("calibration/dvl_peq_coefficients"), "before") << file;
  }
  // Now the fallback path: f0 is good but the stored redc is empty, and the conversion error comes
  // back without added context.
  StoreOnChip("0x2A8000", "");
  ::unlink(vek::pathroot::Resolve(kCalibrationFile).c_str());
  auto empty = Load();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().ToString(), "empty input");
  ::unlink(vek::pathroot::Resolve(std::string(kChip) + "/calibration/redc_stored").c_str());
  // With the attribute gone, the error comes from the sysfs read itself, before any conversion.
  auto unreadable = Load();
  ASSERT_FALSE(unreadable.ok());
  EXPECT_EQ(unreadable.error().message(),
            std::string("Failed to read from ") + kChip + "/calibration/redc_stored");
}

// The filter's response at a frequency, with the feedback terms added as
// the chip adds them.
float Gain(const DvlPeqCoeffs& c, float hz) {
  // A delay of one sample at 48 kHz, as a unit phasor; its square below is a delay of two samples.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / 48000.0);
  const std::complex<double> z2 = z1 * z1;
  // Widened to double because at 0 Hz the numerator and denominator nearly cancel, to about
  // 0.0005, where float rounding would show.
  const auto d = [](float value) { return static_cast<double>(value); };
  return static_cast<float>(std::abs((d(c.num[0]) + d(c.num[1]) * z1 + d(c.num[2]) * z2) /
                                     (1.0 - d(c.den[1]) * z1 - d(c.den[2]) * z2)));
}

TEST_F(CalibTest, TheFilterPeaksAtF0ByTheVoltageRatio) {
  Put(kCalibrationFile, "f0_measured: 0x2A8000\nredc_measured:0x50000\nq_measured:0xA0000\n");
  auto data = Load();
  ASSERT_TRUE(data.ok());
  const DvlPeqCoeffs& c = data.value().dvl_peq_coeffs;
  // At f0 the gain is 4 V / 1 V.
  EXPECT_NEAR(Gain(c, 170.0f), 4.0f, 1e-3);  // non-f0 volts over f0 volts
  EXPECT_NEAR(Gain(c, 0.0f), 1.0f, 1e-3);
  // 24000 Hz is half the sample rate, the upper end of the filter's range.
  EXPECT_NEAR(Gain(c, 24000.0f), 1.0f, 1e-3);
  EXPECT_EQ(c.den[0], 1.0f);

  // Equal voltages: a filter that passes every frequency unchanged.
  config::Config flat = NewDriverConfig();
  // Makes a equal to 1, so numerator and denominator match term by term, apart from the sign of
  // the feedback terms.
  flat.dvl_lra_non_f0_v = flat.dvl_lra_f0_v;
  DvlPeqCoeffs pass = ComputeDvlPeq(170.0f, flat);
  EXPECT_FLOAT_EQ(pass.num[0], 1.0f);
  EXPECT_FLOAT_EQ(pass.num[1], -pass.den[1]);
  EXPECT_FLOAT_EQ(pass.num[2], -pass.den[2]);
  for (float hz : {20.0f, 170.0f, 1000.0f}) EXPECT_NEAR(Gain(pass, hz), 1.0f, 1e-4) << hz;
}

TEST_F(CalibTest, CoefficientsAreJoinedByTheDriversSeparator) {
  Put(kCalibrationFile, "f0_measured: 0x2A8000\nredc_measured:0x50000\nq_measured:0xA0000\n");
  for (const char* separator : {"\n", " "}) {
    config::Config config = NewDriverConfig();
    config.dvl_peq_separator = separator;
    // Cleared for each separator, so the words read below come from this load alone.
    Put(std::string(kChip) + "/calibration/dvl_peq_coefficients", "");
    auto data = Load(config);
    ASSERT_TRUE(data.ok());
    const std::string written = Attribute("calibration/dvl_peq_coefficients");
    std::vector<std::string> words;
    std::stringstream split(written);
    for (std::string word; std::getline(split, word, separator[0]);) words.push_back(word);
    ASSERT_EQ(words.size(), 6u) << written;
    // 1.0 * 2^20 is 0x100000, padded to 8 digits.
    EXPECT_EQ(words[5], "00100000");  // den[0]
    const DvlPeqCoeffs& c = data.value().dvl_peq_coeffs;
    const float order[] = {c.num[2], c.num[1], c.num[0], c.den[2], c.den[1], c.den[0]};
    for (size_t i = 0; i < 6; ++i) {
      ASSERT_EQ(words[i].size(), 8u);
      int32_t word = static_cast<int32_t>(std::stoul(words[i], nullptr, 16));
      // For example, 0xE00000 becomes -0x200000, which is -2.0 after the division by 2^20.
      if (word & 0x800000) word -= 0x1000000;  // 24-bit two's complement
      // Allows an error of one unit in the last fraction bit, which covers the rounding of the
      // conversion.
      EXPECT_NEAR(word / 1048576.0, order[i], 1.0 / 1048576) << i;
    }
    EXPECT_TRUE(Logged("Writing DVL_Peq_Coeffs to sysfs: " + written));
  }
}

}  // namespace
}  // namespace cs40l26_vibrator::calib
