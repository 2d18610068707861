/*
 * Runs PackageManager, PackageStorage and SettingsClient against fakes. The KolvarTest cases share
 * a fixture with a temporary root, a fake MCU that records what it is sent, and a recorder of
 * atoms; they boot a manager, push updates and compare all three. A recorded atom lists package
 * type, parameter count, change count and state, in that order. The last part drives the settings
 * client against a small service that hands out its list page by page.
 */
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "kolvar_fakes.h"
#include "mcu_supervisord/kolvar/kolvar_package.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord::kolvar {
namespace {

using namespace testing;
using settings::Setting;
using settings::Value;

// The first 17 characters decide the package: A, B and C belong to the runtime package and X to
// the boot one.
constexpr char kFlagA[] = "VekAtRuntimeFlagsA";
constexpr char kFlagB[] = "VekAtRuntimeFlagsB";
constexpr char kFlagC[] = "VekAtRuntimeFlagsC";
constexpr char kBootFlag[] = "VekAtVekBootFlagsX";

class KolvarTest : public ::testing::Test {
 protected:
  // The "Unrelated" setting has neither prefix, so no update may ever send it. The storage
  // directory has to exist, since saving a package does not create it.
  KolvarTest()
      : mcu_({S(kFlagA, Bool(false)), S("Unrelated", Bool(true)), S(kFlagB, Int64(7)),
              S(kFlagC, Double(1.5)), S(kBootFlag, Bool(false))}),
        stats_(std::make_shared<AtomRecorder>()) {
    root_.MakeDir("/data/vendor/mcu_kolvar");
  }
  // A second manager over the same root acts as a restart: it starts without flags and has only
  // the saved files to go by.
  PackageManager MakeManager() {
    return PackageManager(std::make_unique<PackageStorage>(), stats_);
  }

  mcu_supervisord::testing::TestRoot root_;
  vek::android_log::ScopedCapture log_;
  FakeMcu mcu_;
  std::shared_ptr<AtomRecorder> stats_;
};

TEST_F(KolvarTest, UpdateSetsNamedFlagsAndRestoresTheOthersSendingOnlyChanges) {
  PackageManager manager = MakeManager();
  ASSERT_EQ(manager.ProcessBoot(mcu_), pw::OkStatus());
  // No package has been saved yet, so the start only reads.
  EXPECT_TRUE(mcu_.sent.empty());

  ASSERT_EQ(manager.AidlUpdate(mcu_, kRuntime, {P(kFlagA, KBool(true)), P(kFlagB, KInt64(9))}),
            pw::OkStatus());
  EXPECT_EQ(mcu_.SentNames(), (std::vector<std::string>{kFlagA, kFlagB}));

  // Only C is named now: A and B go back to their start values, C is
  // already 1.5 within DBL_EPSILON and is not sent; an unknown name is
  // ignored.
  mcu_.sent.clear();
  ASSERT_EQ(
      manager.AidlUpdate(mcu_, kRuntime,
                         {P(kFlagC, KDouble(1.5 + 1e-17)), P("VekAtRuntimeFlagsZ", KBool(true))}),
      pw::OkStatus());
  // Neither flag is named in the update. Both are sent because the MCU accepted true and 9 before,
  // which differ from the start values false and 7.
  ASSERT_EQ(mcu_.SentNames(), (std::vector<std::string>{kFlagA, kFlagB}));
  EXPECT_FALSE(mcu_.sent[0].value.value.bool_value);
  EXPECT_EQ(mcu_.sent[1].value.value.int64_value, 7);
  // Two parameters came in, C and the unknown Z, and two other flags changed, A and B; the two
  // counts are independent.
  EXPECT_EQ(stats_->atoms.back(), (std::vector<int32_t>{kRuntime, 2, 2, 0}));

  // The package was saved first; a restart applies it again.
  EXPECT_EQ(root_.Mode("/data/vendor/mcu_kolvar/kolvar_package_at_runtime.pb"), 0600u);
}

TEST_F(KolvarTest, TypeMismatchLogsAndChangesNothing) {
  PackageManager manager = MakeManager();
  ASSERT_EQ(manager.ProcessBoot(mcu_), pw::OkStatus());
  // C holds a double and is given an int64. The mismatch is only logged, so the update as a whole
  // still succeeds.
  ASSERT_EQ(manager.AidlUpdate(mcu_, kRuntime, {P(kFlagC, KInt64(2))}), pw::OkStatus());
  EXPECT_TRUE(mcu_.sent.empty());
  EXPECT_TRUE(log_.Contains("Internal type mismatch for 0x"));
  EXPECT_FALSE(log_.Contains(kFlagC));  // names never reach the log
}

TEST_F(KolvarTest, RefusedFlagFailsAndIsNotRememberedUntilAccepted) {
  PackageManager manager = MakeManager();
  ASSERT_EQ(manager.ProcessBoot(mcu_), pw::OkStatus());
  mcu_.refuse = {kFlagA};
  EXPECT_FALSE(
      manager.AidlUpdate(mcu_, kRuntime, {P(kFlagA, KBool(true)), P(kFlagB, KInt64(1))}).ok());
  EXPECT_EQ(mcu_.SentNames(), (std::vector<std::string>{kFlagA}));  // the rest is not sent
  // Two changes were found although only A went out before the refusal; 4 is the state of a failed
  // set.
  EXPECT_EQ(stats_->atoms.back(), (std::vector<int32_t>{kRuntime, 2, 2, 4}));

  // Accepted now: A is sent again, because it was never taken.
  mcu_.refuse.clear();
  mcu_.sent.clear();
  ASSERT_EQ(manager.AidlUpdate(mcu_, kRuntime, {P(kFlagA, KBool(true)), P(kFlagB, KInt64(1))}),
            pw::OkStatus());
  EXPECT_EQ(mcu_.SentNames(), (std::vector<std::string>{kFlagA, kFlagB}));

  // An RPC failure returns its status.
  mcu_.rpc_down = true;
  // An empty package puts A and B back to false and 7, so there is something to send. Had the
  // flags been at their defaults, no call would be made and the update would succeed.
  EXPECT_EQ(manager.AidlUpdate(mcu_, kRuntime, {}), pw::Status::Unavailable());
}

TEST_F(KolvarTest, SavedPackageIsAppliedAtStart) {
  {
    // The manager goes away at the end of this block, but the file it saved stays in root_ for the
    // next one.
    PackageManager manager = MakeManager();
    ASSERT_EQ(manager.ProcessBoot(mcu_), pw::OkStatus());
    ASSERT_EQ(manager.AidlUpdate(mcu_, kBoot, {P(kBootFlag, KBool(true))}), pw::OkStatus());
  }
  // A new MCU boots with its defaults.
  FakeMcu fresh({S(kFlagA, Bool(false)), S(kBootFlag, Bool(false))});
  PackageManager manager = MakeManager();
  ASSERT_EQ(manager.ProcessBoot(fresh), pw::OkStatus());
  // Only the boot package was saved. The runtime file is missing, so A is left alone.
  ASSERT_EQ(fresh.SentNames(), (std::vector<std::string>{kBootFlag}));
  EXPECT_TRUE(fresh.sent[0].value.value.bool_value);
}

TEST_F(KolvarTest, StartErrors) {
  struct Case {
    const char* name;
    std::string runtime_file;  // "" for none
    bool make_dir;             // a directory in the file's place: cannot be opened
    bool list_fails;
    std::vector<int32_t> atom;  // the last atom, empty for none
    pw::Status status;
  };
  // A package of type 2 in the runtime file.
  std::string wrong_type;
  {
    // No encode callback is set for the parameters, so nanopb writes only the type.
    uint8_t bytes[64];
    pb_ostream_t stream = pb_ostream_from_buffer(bytes, sizeof(bytes));
    vek_mcu_kolvar_Package package = vek_mcu_kolvar_Package_init_zero;
    package.package_type = kBoot;
    ASSERT_TRUE(pb_encode(&stream, vek_mcu_kolvar_Package_fields, &package));
    wrong_type.assign(reinterpret_cast<char*>(bytes), stream.bytes_written);
  }
  // An unusable file yields state 5 but leaves the start successful; failing to list the settings
  // is state 2 and makes ProcessBoot itself fail. The counts stay 0 because no update was worked
  // out in either case.
  const Case cases[] = {
      {"missing", "", false, false, {}, pw::OkStatus()},
      {"wrong type", wrong_type, false, false, {kRuntime, 0, 0, 5}, pw::OkStatus()},
      {"undecodable", "\x12\x7f", false, false, {kRuntime, 0, 0, 5}, pw::OkStatus()},
      {"unreadable", "", true, false, {kRuntime, 0, 0, 5}, pw::OkStatus()},
      {"settings unreadable", "", false, true, {0, 0, 0, 2}, pw::Status::Internal()},
  };
  const std::string path = "/data/vendor/mcu_kolvar/kolvar_package_at_runtime.pb";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left, be it a file or a directory, so that each case sees only
    // its own.
    std::filesystem::remove_all(root_.Host(path));
    if (!c.runtime_file.empty()) root_.Write(path, c.runtime_file);
    if (c.make_dir) root_.MakeDir(path);
    stats_->atoms.clear();
    mcu_.fail_list = c.list_fails;
    // A new manager per case, so no flags carry over from the case before.
    PackageManager manager = MakeManager();
    EXPECT_EQ(manager.ProcessBoot(mcu_), c.status);
    if (c.atom.empty()) {
      EXPECT_TRUE(stats_->atoms.empty());
    } else {
      ASSERT_FALSE(stats_->atoms.empty());
      EXPECT_EQ(stats_->atoms.back(), c.atom);
    }
  }
}

TEST_F(KolvarTest, UnsavablePackageSendsNothing) {
  auto storage = std::make_unique<PackageStorage>("/data/vendor/no_such_dir");
  PackageManager manager(std::move(storage), stats_);
  // The missing directory does not disturb the start, because a package that is not there counts
  // as never saved.
  ASSERT_EQ(manager.ProcessBoot(mcu_), pw::OkStatus());
  EXPECT_EQ(manager.AidlUpdate(mcu_, kRuntime, {P(kFlagA, KBool(true))}), pw::Status::Internal());
  EXPECT_TRUE(mcu_.sent.empty());
  // One parameter but no changes: the save failed before the differences were worked out.
  EXPECT_EQ(stats_->atoms.back(), (std::vector<int32_t>{kRuntime, 1, 0, 6}));
}

TEST_F(KolvarTest, UpdateForTypeWithoutFlags) {
  FakeMcu empty({S("Other", Bool(true))});
  PackageManager manager = MakeManager();
  ASSERT_EQ(manager.ProcessBoot(empty), pw::OkStatus());
  // Both types exist, possibly empty; a type without any updater is type 0.
  EXPECT_EQ(manager.AidlUpdate(empty, kRuntime, {}), pw::OkStatus());
  // State 0, not "no flags": the empty runtime package was created at boot, and it is saved like
  // any other.
  EXPECT_EQ(stats_->atoms.back(), (std::vector<int32_t>{kRuntime, 0, 0, 0}));
  EXPECT_EQ(manager.AidlUpdate(empty, static_cast<PackageType>(7), {P("x", KBool(true))}),
            pw::OkStatus());
  EXPECT_EQ(stats_->atoms.back(), (std::vector<int32_t>{0, 1, 0, 1}));
}

TEST(KolvarNamesTest, PackageAndParameterNames) {
  vek::android_log::ScopedCapture log;
  EXPECT_EQ(*GetPackageTypeFromName("com.norvale.android.zandrel.vek.at_runtime"), kRuntime);
  EXPECT_EQ(*GetPackageTypeFromName("com.norvale.android.zandrel.vek.at_vek_boot"), kBoot);
  // One extra character is enough to refuse a package name, while parameter names are matched by
  // their prefix alone.
  EXPECT_FALSE(GetPackageTypeFromName("com.norvale.android.zandrel.vek.at_runtime2").ok());
  EXPECT_EQ(*GetPackageTypeFromParameterName("VekAtVekBootFlagsFoo"), kBoot);
  // With 12 characters the name is shorter than the 17-character prefix.
  EXPECT_FALSE(GetPackageTypeFromParameterName("VekAtRuntime").ok());
  EXPECT_STREQ(GetPackageTypeAsString(static_cast<PackageType>(0)), "PACKAGE_TYPE_UNKNOWN");
  EXPECT_STREQ(GetPackageTypeAsString(static_cast<PackageType>(9)), "PACKAGE_TYPE_BOOT");

  // 79 characters fit the 80-byte name with its terminator; 80 and 100 do not.
  const std::string prefix = "VekAtRuntimeFlags";
  // The prefix takes 17 characters, so 62 more make exactly 79.
  EXPECT_TRUE(IsPackageParameterNameValid(kRuntime, prefix + std::string(79 - 17, 'x')));
  EXPECT_FALSE(IsPackageParameterNameValid(kRuntime, prefix + std::string(80 - 17, 'x')));
  EXPECT_TRUE(log.Contains("exceeds max length: 79"));
  EXPECT_FALSE(IsPackageParameterNameValid(kRuntime, prefix + std::string(100 - 17, 'x')));
  EXPECT_FALSE(IsPackageParameterNameValid(kBoot, prefix + "A"));
  // Type 0 has no row and therefore no prefix, so no name is valid for it.
  EXPECT_FALSE(IsPackageParameterNameValid(static_cast<PackageType>(0), prefix + "A"));
}

// PathOf has no error to return, so a type without a file stops the process; the message names the
// failed condition.
TEST(KolvarStorageDeathTest, TypeWithoutFileEndsTheProcess) {
  PackageStorage storage;
  EXPECT_DEATH(storage.PathOf(static_cast<PackageType>(0)), "kPackageTypeToSaveFilename.contains");
}

// The settings client against a service that pages its list.
class PagedService {
 public:
  explicit PagedService(std::vector<Setting> settings) : settings_(std::move(settings)) {}
  // Treats the cursor as an index into the list, and records methods and cursors so that a test
  // can see which calls went out.
  UnaryAnswer operator()(const char* method, pw::ConstByteSpan request) {
    methods.emplace_back(method);
    pb_istream_t in =
        pb_istream_from_buffer(reinterpret_cast<const pb_byte_t*>(request.data()), request.size());
    std::vector<std::byte> out(256);
    pb_ostream_t stream =
        pb_ostream_from_buffer(reinterpret_cast<pb_byte_t*>(out.data()), out.size());
    if (std::string(method) == "GetSettings") {
      vek_shared_settings_GetSettingsRequest asked =
          vek_shared_settings_GetSettingsRequest_init_zero;
      EXPECT_TRUE(pb_decode(&in, vek_shared_settings_GetSettingsRequest_fields, &asked));
      cursors.push_back(asked.cursor);
      vek_shared_settings_GetSettingsResponse answer =
          vek_shared_settings_GetSettingsResponse_init_zero;
      // A cursor past the end is an error with its own status: 2 when there are no settings at
      // all, 1 otherwise.
      if (asked.cursor >= settings_.size()) {
        answer.status = settings_.empty() ? 2 : 1;
      } else {
        answer.has_setting = true;
        answer.setting = settings_[asked.cursor];
        // The last setting answers 0, which ends the client's loop. Three settings give the next
        // cursors 1, 2 and 0.
        answer.next_cursor = asked.cursor + 1 < settings_.size() ? asked.cursor + 1 : 0;
      }
      pb_encode(&stream, vek_shared_settings_GetSettingsResponse_fields, &answer);
    } else if (std::string(method) == "GetSettingValue") {
      vek_shared_settings_GetSettingValueResponse answer =
          vek_shared_settings_GetSettingValueResponse_init_zero;
      answer.status = 1;
      pb_encode(&stream, vek_shared_settings_GetSettingValueResponse_fields, &answer);
    } else {
      // Any other method, SetSetting among them, fails as a timed-out call would.
      return {pw::Status::DeadlineExceeded(), {}};
    }
    // Cut to the bytes written; otherwise the unused zero bytes would be decoded as part of the
    // answer.
    out.resize(stream.bytes_written);
    return {pw::OkStatus(), out};
  }
  std::vector<std::string> methods;
  std::vector<uint64_t> cursors;

 private:
  std::vector<Setting> settings_;
};

TEST(SettingsClientTest, FollowsTheCursorToZeroAndReportsErrors) {
  vek::android_log::ScopedCapture log;
  PagedService service({S(kFlagA, Bool(true)), S(kFlagB, Int64(3)), S(kFlagC, Double(2))});
  // The lambda refers to `service` itself. Passing the object would give the client a copy, and
  // the recorded calls would not be seen here.
  settings::SettingsClient client(
      [&](const char* m, pw::ConstByteSpan r) { return service(m, r); });
  pw::Result<std::vector<Setting>> all = client.GetSettings();
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_STREQ((*all)[2].name, kFlagC);
  EXPECT_EQ(service.cursors, (std::vector<uint64_t>{0, 1, 2}));

  PagedService none({});
  settings::SettingsClient empty([&](const char* m, pw::ConstByteSpan r) { return none(m, r); });
  // A service without settings is reported as a failure, not as an empty list.
  EXPECT_EQ(empty.GetSettings().status(), pw::Status::Internal());
  EXPECT_TRUE(log.Contains("GetSettings failed with error: GET_SETTINGS_ERROR_NONE_FOUND"));

  EXPECT_EQ(client.SetSetting(S(kFlagA, Bool(false))).status(), pw::Status::DeadlineExceeded());
  EXPECT_TRUE(log.Contains("RPC call for SetSetting failed with status DEADLINE_EXCEEDED"));
  EXPECT_EQ(client.GetSettingValue("Missing").status(), pw::Status::Internal());
  EXPECT_TRUE(log.Contains(
      "GetSettingValue failed for name 'Missing' with error: GET_SETTING_VALUE_ERROR_NOT_FOUND"));
  const size_t calls = service.methods.size();
  // 80 characters are one more than a setting name may have, so the client refuses before sending,
  // which the unchanged call count confirms.
  EXPECT_EQ(client.GetSettingValue(std::string(80, 'n')).status(), pw::Status::ResourceExhausted());
  EXPECT_EQ(service.methods.size(), calls);  // no call went out
}

}  // namespace
}  // namespace mcu_supervisord::kolvar
