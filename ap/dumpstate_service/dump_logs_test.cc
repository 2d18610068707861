#include "dump_logs.h"

#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

class DumpLogsTest : public testing::DumpstateRootTest {
 protected:
  void SetUp() override {
    DumpstateRootTest::SetUp();
    for (const char* name : {"a_1", "a_2", "a_3", "b_1"})
      Write(std::string(kSrc) + "/" + name, name);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(std::string(kDest) + "/x"));
  }
  static constexpr char kSrc[] = "/data/vendor/logs";
  static constexpr char kDest[] = "/data/vendor/log/dumpstate/log";
  static std::string Copying(const std::string& name) {
    return "Copying " + std::string(kSrc) + "/" + name + " to " + kDest + "/" + name + "\n";
  }
};

TEST_F(DumpLogsTest, NewestFirstUpToTheLimitEveryEntryLoggedAsFound) {
  dumpLogs(report_, kSrc, kDest, 2, "a_");
  EXPECT_EQ(Log(), (std::vector<std::string>{"Found b_1\n", "Found a_3\n", Copying("a_3"),
                                             "Found a_2\n", Copying("a_2"), "Found a_1\n",
                                             "Skipped a_1\n", "Found ..\n", "Found .\n"}));
  EXPECT_TRUE(Exists(std::string(kDest) + "/a_3"));
  EXPECT_TRUE(Exists(std::string(kDest) + "/a_2"));
  EXPECT_FALSE(Exists(std::string(kDest) + "/a_1"));
  EXPECT_FALSE(Exists(std::string(kDest) + "/b_1"));
  EXPECT_EQ(Read(vek::pathroot::Resolve(std::string(kDest) + "/a_3")), "a_3");
}

TEST_F(DumpLogsTest, LimitsCopyNoneOrAll) {
  struct Case {
    int limit;
    std::vector<std::string> copied;
  };
  for (const Case& c : {Case{0, {}}, Case{-5, {}}, Case{-1, {"a_1", "a_2", "a_3"}},
                        Case{10, {"a_1", "a_2", "a_3"}}}) {
    SCOPED_TRACE(c.limit);
    std::system(("rm -rf '" + vek::pathroot::Resolve(kDest) + "'/*").c_str());
    log_.Clear();
    dumpLogs(report_, kSrc, kDest, c.limit, "a_");
    for (const char* name : {"a_1", "a_2", "a_3"}) {
      const bool expected = std::find(c.copied.begin(), c.copied.end(), name) != c.copied.end();
      EXPECT_EQ(Exists(std::string(kDest) + "/" + name), expected) << name;
      EXPECT_EQ(Logged("Skipped " + std::string(name)), !expected) << name;
    }
  }
}

TEST_F(DumpLogsTest, MissingDirectoryRunsNothingAndBlanksKeepTheirName) {
  dumpLogs(report_, "/data/vendor/none", kDest, -1, "");
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Report(), "");

  Write(std::string(kSrc) + "/a_ two  blanks", "spaced");
  dumpLogs(report_, kSrc, kDest, 1, "a_ ");
  EXPECT_EQ(Read(vek::pathroot::Resolve(std::string(kDest) + "/a_ two  blanks")), "spaced");
  EXPECT_EQ(Report(), "------ CP LOG ------\n");
}

TEST_F(DumpLogsTest, RadioLogsRunSixCopiesEvenWhenNoneExists) {
  Write("/data/vendor/netmgr/netmgr_log", "net");
  dumpRilLogs(report_, kDest);
  const std::string report = Report();
  size_t sections = 0;
  for (size_t at = report.find("------ RIL Logs ------"); at != std::string::npos;
       at = report.find("------ RIL Logs ------", at + 1)) {
    ++sections;
  }
  EXPECT_EQ(sections, 6u) << report;
  EXPECT_EQ(Read(vek::pathroot::Resolve(std::string(kDest) + "/netmgr_log")), "net");
  EXPECT_NE(report.find("ril_log0"), std::string::npos) << report;
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
