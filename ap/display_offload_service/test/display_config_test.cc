/*
 * Checks that DisplayConfig turns a JSON table of brightness/DBV points into two curves, doze and
 * normal, readable in both directions, and that it refuses malformed tables. The fixture redirects
 * the path root to a temporary directory, so initialize() reads its table from there, while other
 * tests hand JSON text straight to LoadTable(). Both routes end in the same state: either the
 * whole table is in use, or loaded() is false.
 */
#include "display_offload_service/display_config.h"

#include <android/log_capture.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "gtest/gtest.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale::wearable::display::common {
namespace {

// The panel's table as the simulated watch installs it.
class DisplayConfigTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running at once out of each other's directories. Tests
  // within one process share the name, so each must leave nothing behind.
  DisplayConfigTest()
      : root_(std::filesystem::temp_directory_path() /
              ("display_config_test_" + std::to_string(::getpid()))),
        old_root_(vek::pathroot::SetRoot(root_.string())) {
    std::filesystem::create_directories(root_ / "vendor/etc/display");
  }
  ~DisplayConfigTest() override {
    // The root is process-wide state, so it goes back to its former value before the directory it
    // names is deleted.
    vek::pathroot::SetRoot(old_root_);
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path Table() const { return root_ / "vendor/etc/display/display_config.json"; }

  vek::android_log::ScopedCapture log_;
  // Must stay declared before old_root_: members are initialized in declaration order, and
  // old_root_'s initializer passes root_ to SetRoot().
  std::filesystem::path root_;
  std::string old_root_;
  DisplayConfig config_;
};

TEST_F(DisplayConfigTest, PanelTableInterpolatesBothWays) {
  // copy_file without options throws if the target exists, so this relies on the fixture starting
  // with an empty directory.
  std::filesystem::copy_file(DISPLAY_CONFIG_TABLE, Table());
  ASSERT_TRUE(config_.initialize());
  EXPECT_TRUE(config_.loaded());
  EXPECT_EQ(config_.getTransitionPointDbv(), 3514u);
  // On the points, between them (rounded), and held at the ends.
  EXPECT_EQ(config_.getDozeDbv(0), 8u);
  EXPECT_EQ(config_.getDozeDbv(0.5), 320u);
  EXPECT_EQ(config_.getDozeDbv(0.375), 208u);
  EXPECT_EQ(config_.getDozeDbv(1), 1023u);
  EXPECT_EQ(config_.getDozeDbv(-1), 8u);
  EXPECT_EQ(config_.getDozeDbv(3), 1023u);
  // NaN fails every ordered comparison, so it needs a defined result: the curve's lower end, as
  // for -1.
  EXPECT_EQ(config_.getDozeDbv(std::numeric_limits<double>::quiet_NaN()), 8u);
  EXPECT_EQ(config_.getNormalDbv(0.05), 40u);
  EXPECT_EQ(config_.getNormalDbv(0.6), 1820u);
  // The inverse of the 0.375 lookup above. DBVs outside the curve's 8 to 1023 are held too: 0
  // gives brightness 0 and 5000 gives 1.
  EXPECT_DOUBLE_EQ(config_.getDozeBrightness(208), 0.375);
  EXPECT_DOUBLE_EQ(config_.getDozeBrightness(0), 0);
  EXPECT_DOUBLE_EQ(config_.getDozeBrightness(5000), 1);
  EXPECT_DOUBLE_EQ(config_.getNormalBrightness(1300), 0.5);
  EXPECT_DOUBLE_EQ(config_.getNormalBrightness(1820), 0.6);
}

// Equal DBVs at neighbouring points are allowed, but leave the inverse ambiguous and its segment
// with zero DBV width to divide by. The normal curve here also starts at 0.2 and stops at 0.9, so
// holding at the ends shows in both directions.
TEST_F(DisplayConfigTest, FlatSegmentGivesItsLowerEnd) {
  std::string error;
  ASSERT_TRUE(config_.LoadTable(
      R"({"doze": [{"brightness": 0, "dbv": 0}, {"brightness": 1, "dbv": 255}],
          "normal": [{"brightness": 0.2, "dbv": 10}, {"brightness": 0.4, "dbv": 10},
                     {"brightness": 0.9, "dbv": 910}],
          "transition_point_dbv": 900, "panel": "comment members are ignored"})",
      &error))
      << error;
  EXPECT_EQ(config_.getNormalDbv(0.1), 10u);
  EXPECT_EQ(config_.getNormalDbv(0.3), 10u);
  // Halfway from 0.4 to 0.9, so halfway from 10 to 910: 10 + 0.5 * 900 = 460.
  EXPECT_EQ(config_.getNormalDbv(0.65), 460u);
  // Both 0.2 and 0.4 map to DBV 10; the lower brightness is the answer.
  EXPECT_DOUBLE_EQ(config_.getNormalBrightness(10), 0.2);
  EXPECT_DOUBLE_EQ(config_.getNormalBrightness(460), 0.65);
  EXPECT_DOUBLE_EQ(config_.getNormalBrightness(2000), 0.9);
}

// Each bad table is refused whole with its reason, even after a good table
// had loaded: the configuration is then not loaded and converts to 0.
TEST_F(DisplayConfigTest, BadTablesAreRefused) {
  const std::string good_doze =
      R"("doze": [{"brightness": 0, "dbv": 8}, {"brightness": 1, "dbv": 1023}])";
  const std::string good_normal =
      R"("normal": [{"brightness": 0, "dbv": 16}, {"brightness": 1, "dbv": 4095}])";
  const std::string tail = R"(, "transition_point_dbv": 3514})";
  // Supplies the opening brace, while tail carries the closing one, so only the doze value varies
  // between these cases.
  const auto with_doze = [&](const std::string& doze) {
    return "{\"doze\": " + doze + ", " + good_normal + tail;
  };
  struct Case {
    std::string table;
    std::string reason;
  };
  // Each reason is a fragment of the expected error. Point numbers count from 0, and an ordering
  // error names the later point of the pair. The 64 KiB of trailing spaces would be legal JSON, so
  // that case can fail only on size.
  const Case cases[] = {
      {"", "not JSON"},
      {"{\"doze\": [", "not JSON"},
      {"{" + good_doze + ", " + good_normal + tail + " trailing", "not JSON"},
      {"{" + good_doze + ", " + good_doze + ", " + good_normal + tail, "not JSON"},  // duplicate
      {"[1, 2]", "not a JSON object"},
      {"{" + good_normal + tail, "\"doze\" is not an array of at least two points"},
      {with_doze(R"([{"brightness": 0, "dbv": 8}])"), "\"doze\" is not an array"},
      {with_doze(R"({"brightness": 0, "dbv": 8})"), "\"doze\" is not an array"},
      {with_doze(R"([{"brightness": 0, "dbv": 8}, 5])"), "\"doze\" point 1: no numeric"},
      {with_doze(R"([{"brightness": "0", "dbv": 8}, {"brightness": 1, "dbv": 9}])"),
       "\"doze\" point 0: no numeric \"brightness\""},
      {with_doze(R"([{"brightness": 0, "dbv": 8}, {"brightness": 1.5, "dbv": 9}])"),
       "\"doze\" point 1: brightness outside [0, 1]"},
      {with_doze(R"([{"brightness": -0.1, "dbv": 8}, {"brightness": 1, "dbv": 9}])"),
       "brightness outside [0, 1]"},
      {with_doze(R"([{"brightness": 0.5, "dbv": 8}, {"brightness": 0.5, "dbv": 9}])"),
       "\"doze\" point 1: brightness does not rise"},
      {with_doze(R"([{"brightness": 0, "dbv": 9}, {"brightness": 1, "dbv": 8}])"),
       "\"doze\" point 1: dbv falls"},
      {with_doze(R"([{"brightness": 0, "dbv": 8.5}, {"brightness": 1, "dbv": 9}])"),
       "\"doze\" point 0: \"dbv\" is not a whole number"},
      {with_doze(R"([{"brightness": 0, "dbv": -1}, {"brightness": 1, "dbv": 9}])"),
       "\"dbv\" is not a whole number"},
      {with_doze(R"([{"brightness": 0, "dbv": 8}, {"brightness": 1, "dbv": 65536}])"),
       "\"dbv\" is not a whole number"},
      {with_doze(R"([{"brightness": 0, "dbv": 8}, {"brightness": 1}])"),
       "\"dbv\" is not a whole number"},
      {"{" + good_doze + "}", "\"normal\" is not an array"},
      {"{" + good_doze + ", " + good_normal + "}",
       "\"transition_point_dbv\" is not a whole number"},
      {"{" + good_doze + ", " + good_normal + R"(, "transition_point_dbv": true})",
       "\"transition_point_dbv\" is not a whole number"},
      {"{" + good_doze + ", " + good_normal + tail + std::string(64 * 1024, ' '), "larger than"},
      // Past the reader's nesting limit: refused, not thrown.
      {"{\"doze\": " + std::string(2000, '[') + std::string(2000, ']') + "}", "not JSON"},
  };
  const std::string good = "{" + good_doze + ", " + good_normal + tail;
  for (const Case& c : cases) {
    // Cut to 200 characters so that the oversized table doesn't flood a failure message.
    SCOPED_TRACE(c.table.substr(0, 200));
    std::string error;
    // Reloading the good table each round means the zeros below prove that the refusal cleared old
    // values, not that none were ever there.
    ASSERT_TRUE(config_.LoadTable(good, &error)) << error;
    EXPECT_FALSE(config_.LoadTable(c.table, &error));
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(config_.loaded());
    EXPECT_EQ(config_.getDozeDbv(0.5), 0u);
    EXPECT_EQ(config_.getNormalDbv(1), 0u);
    // DBV 2000 lies inside the good normal curve (16 to 4095), so a leftover curve would give a
    // brightness above 0.
    EXPECT_DOUBLE_EQ(config_.getNormalBrightness(2000), 0);
    EXPECT_EQ(config_.getTransitionPointDbv(), 0u);
  }
}

TEST_F(DisplayConfigTest, MissingOrBadFileLeavesItNotLoaded) {
  EXPECT_FALSE(config_.initialize());
  // The log gives the path as the device knows it, without the temporary root in front.
  EXPECT_TRUE(
      log_.Contains("Cannot open the display table /vendor/etc/display/display_config.json"));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before initialize() reads it.
  std::ofstream(Table()) << R"({"doze": [], "normal": [], "transition_point_dbv": 1})";
  EXPECT_FALSE(config_.initialize());
  EXPECT_FALSE(config_.loaded());
  EXPECT_TRUE(
      log_.Contains("Display table /vendor/etc/display/display_config.json refused: "
                    "\"doze\" is not an array of at least two points"));
}

}  // namespace
}  // namespace vendor::norvale::wearable::display::common
