/*
 * Runs CalibrationManager against a real file in a fresh temporary directory and checks what it
 * keeps in memory, what it writes and what its setters return. A manager is built on a lock and a
 * path, Init() loads the file or falls back to defaults, and the setters then change the record
 * and store it. A restart is played by building a second manager on the same path. Written bytes
 * are checked through protoc, so the test does not depend on the manager reading back its own
 * output.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "health_service/calibration_manager.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

namespace fs = std::filesystem;
namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

// gtest builds a new fixture for each test, so no calibration file passes from one test to the
// next. The managers are locals of the test bodies and therefore end before the lock and the
// directory they use.
struct CalibrationFixture : ::testing::Test {
  CalibrationFixture() {
    // mkdtemp overwrites the six X characters in place, so this has to be a writable array and not
    // a pointer to a literal.
    char name[] = "/tmp/health_calibration_XXXXXX";
    dir = mkdtemp(name);
    path = dir + "/calibration.data";
  }
  ~CalibrationFixture() override { fs::remove_all(dir); }

  void WriteFile(const hsvq_hal::NanoappCalibrations& record) {
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file before a manager opens it.
    std::ofstream(path, std::ios::binary) << record.SerializeAsString();
  }
  // The file as the schema compiler decodes it.
  std::string Decode() {
    std::string command = std::string(HEALTH_PROTOC) + " --decode=hsvq_hal.NanoappCalibrations -I" +
                          HEALTH_PROTO_DIR + " nanoapp_calibrations.proto < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    // fgets takes at most 511 characters at a time, and a longer line is put together by the
    // appends. If popen fails the text stays empty, so the searches in the test fail with a
    // readable message.
    char buffer[512];
    while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) text += buffer;
    if (pipe != nullptr) pclose(pipe);
    return text;
  }

  std::string dir;
  std::string path;
  GlobalLock lock;
};

TEST_F(CalibrationFixture, AFirstStartHoldsDefaultCaloriesAndWritesNoFile) {
  CalibrationManager store(lock, path);
  ASSERT_TRUE(store.Init());
  hsvq_hal::NanoappCalibrations c = store.calibrations();
  ASSERT_TRUE(c.has_calories_user_parameters());
  EXPECT_EQ(c.calories_user_parameters().sex(), 3);
  EXPECT_EQ(c.calories_user_parameters().resting_heart_rate_bpm(), 75u);
  EXPECT_EQ(c.calories_user_parameters().age_years(), 0u);
  EXPECT_FALSE(c.has_cardio_load_user_parameters());
  EXPECT_FALSE(c.has_move_score_user_parameters());
  // Init() fills in the defaults in memory without storing them; the file first appears with a
  // successful setter.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(CalibrationFixture, RestingHeartRateIsWrittenIntoBothRecords) {
  CalibrationManager store(lock, path);
  ASSERT_TRUE(store.Init());
  ASSERT_TRUE(store.SetRestingHeartRate(60));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The zeros in the expected text matter: height, weight and age are printed because the default
  // record sets them explicitly. The closing brace right after the heart rate also rules out
  // further fields in that record.
  std::string text = Decode();
  // Field 2 field 5 and field 14 field 3.
  EXPECT_NE(text.find("calories_user_parameters {\n  height_cm: 0\n  weight_kg: 0\n  age_years: 0\n"
                      "  sex: SEX_VALUE_3\n  resting_heart_rate_bpm: 60\n}"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("cardio_load_user_parameters {\n  resting_heart_rate_bpm: 60\n}"),
            std::string::npos)
      << text;

  // A restart reads it back.
  CalibrationManager again(lock, path);
  // No setter is called on this manager, so the 60 can come from nowhere but the file.
  ASSERT_TRUE(again.Init());
  EXPECT_EQ(again.calibrations().cardio_load_user_parameters().resting_heart_rate_bpm(), 60u);
}

TEST_F(CalibrationFixture, UserProfileFillsTheThreeRecords) {
  CalibrationManager store(lock, path);
  ASSERT_TRUE(store.Init());
  // The height of 181.7 arrives in the records as 181, so the fraction is cut off and not rounded
  // to 182, while the weight keeps its fraction.
  hsvq_hal::UserProfile profile = BuildUserProfile(181.7f, 72.5f, 41, hs::Gender::FEMALE);
  EXPECT_EQ(profile.sex(), hsvq_hal::UserProfile::SEX_VALUE_2);
  ASSERT_TRUE(store.SetUserProfile(profile));
  hsvq_hal::NanoappCalibrations c = store.calibrations();
  EXPECT_EQ(c.calories_user_parameters().height_cm(), 181u);
  EXPECT_FLOAT_EQ(c.calories_user_parameters().weight_kg(), 72.5f);
  EXPECT_EQ(c.calories_user_parameters().age_years(), 41u);
  // The same gender is SEX_VALUE_2 in the profile but 1 in the stored records, so the setter
  // translates between two numberings.
  EXPECT_EQ(c.calories_user_parameters().sex(), 1);
  // The profile carries no resting heart rate, and storing it leaves the default of 75 in place.
  EXPECT_EQ(c.calories_user_parameters().resting_heart_rate_bpm(), 75u);
  EXPECT_EQ(c.move_score_user_parameters().height_cm(), 181u);  // field 7
  EXPECT_EQ(c.cardio_load_user_parameters().sex(), 1);          // field 14
  EXPECT_EQ(c.cardio_load_user_parameters().age_years(), 41u);

  // The cast passes a gender of 7, which ends as sex 0 without disturbing the age.
  hmo::msg::Profile nanoapp = BuildHmoUserProfile(181.7f, 72.5f, 41, static_cast<hs::Gender>(7));
  EXPECT_EQ(nanoapp.sex(), 0);
  EXPECT_EQ(nanoapp.age(), 41u);
  hmo::msg::HeartRateAlertConfiguration alert = BuildHmoHrAlertParams(30, 150);
  EXPECT_EQ(alert.alert_type(), 0);
  EXPECT_EQ(alert.alert_param_1(), 30u);
  EXPECT_EQ(alert.alert_param_2(), 150u);
}

TEST_F(CalibrationFixture, DebounceEntriesMergeByType) {
  using Config = hsvq_hal::oem::threshold::ThresholdConfig;
  // A negative type leaves sensor_type unset, which is different from setting it to 0.
  auto entry = [](Config* c, int type, uint32_t gte) {
    auto* e = c->add_debounce_params();
    if (type >= 0) e->set_sensor_type(static_cast<hsvq_hal::threshold::ThresholdSensorType>(type));
    e->set_gte_debounce_ms(gte);
  };
  CalibrationManager store(lock, path);
  ASSERT_TRUE(store.Init());
  Config stored;
  entry(&stored, 2, 100);
  entry(&stored, 3, 300);
  ASSERT_TRUE(store.SetThresholdDebouncingParameters(stored));
  // The store holds 2:100 and 3:300. The update replaces 2 in place with 222, leaves 3 alone and
  // appends 5, giving 2:222, 3:300, 5:555 in that order.
  Config update;
  entry(&update, 2, 222);
  entry(&update, -1, 999);  // no type: skipped
  entry(&update, 5, 555);
  ASSERT_TRUE(store.SetThresholdDebouncingParameters(update));
  hsvq_hal::NanoappCalibrations c = store.calibrations();
  // This refers into c, which must stay alive as long as merged is used.
  const auto& merged = c.threshold_debounce_parameters().debounce_params();
  ASSERT_EQ(merged.size(), 3);
  EXPECT_EQ(merged[0].sensor_type(), 2);
  EXPECT_EQ(merged[0].gte_debounce_ms(), 222u);
  EXPECT_EQ(merged[1].gte_debounce_ms(), 300u);
  EXPECT_EQ(merged[2].sensor_type(), 5);
}

TEST_F(CalibrationFixture, FilesThatDoNotFitAndBytesThatDoNotParse) {
  // A record without field 2 keeps what it holds and gets default calories.
  hsvq_hal::NanoappCalibrations partial;
  partial.mutable_low_heart_rate_alert_parameters()->set_threshold_bpm(45);
  WriteFile(partial);
  CalibrationManager store(lock, path);
  ASSERT_TRUE(store.Init());
  EXPECT_EQ(store.calibrations().low_heart_rate_alert_parameters().threshold_bpm(), 45u);
  EXPECT_EQ(store.calibrations().calories_user_parameters().resting_heart_rate_bpm(), 75u);

  // Bytes that are no heart-rate zone: false, the file stays as it was.
  std::string before = partial.SerializeAsString();
  // Each of the three bytes has the continuation bit set, so the first varint has no end and
  // parsing fails. Comparing the file with the partial record also shows that Init() did not write
  // the added defaults back.
  EXPECT_FALSE(store.SetCustomHrZone(std::vector<uint8_t>{0xff, 0xff, 0xff}));
  std::ifstream in(path, std::ios::binary);
  std::stringstream after;
  after << in.rdbuf();
  EXPECT_EQ(after.str(), before);

  // A file that does not parse gives the defaults alone.
  std::ofstream(path, std::ios::binary) << std::string("\xff\xff", 2);
  // The unreadable bytes have replaced the partial record, so its threshold of 45 must not show up
  // here.
  CalibrationManager broken(lock, path);
  ASSERT_TRUE(broken.Init());
  EXPECT_FALSE(broken.calibrations().has_low_heart_rate_alert_parameters());
  EXPECT_TRUE(broken.calibrations().has_calories_user_parameters());

  // An unwritable path: the value is kept in memory, the setter says false.
  CalibrationManager nowhere(lock, dir + "/missing/calibration.data");
  ASSERT_TRUE(nowhere.Init());
  // False here means that storing failed, not that the value was refused, so a caller cannot take
  // it as "nothing changed".
  EXPECT_FALSE(nowhere.SetRestingHeartRate(50));
  EXPECT_EQ(nowhere.calibrations().calories_user_parameters().resting_heart_rate_bpm(), 50u);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
