// The recovery entry store on its file under a temporary path root; a
// restart of the daemon is the store's deinit and init.

#include "ifmx/IfmxRecovery.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

namespace Ifmx {
namespace {

// Zeroes the whole record first, reserved byte included, so that two records built from the same
// arguments are equal byte for byte and can be compared with file contents.
FileEntry entry(uint8_t ip, uint8_t link, int32_t type, uint8_t fill = 0) {
  FileEntry e;
  std::memset(&e, 0, sizeof(e));
  e.valid = 1;
  e.ip = ip;
  e.link = link;
  e.type = type;
  std::memset(e.payload, fill, sizeof(e.payload));
  return e;
}

// SetUp makes the folder but does not call init, so a test can lay down its own file first. The
// store is a process-wide instance, so TearDown deletes it; otherwise the next test would start
// with this one's entries.
class IfmxRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(IfmxRecovery::kPath));
    LogMgr::clear();
  }
  void TearDown() override { IfmxRecovery::deinit(); }

  // Reads the file afresh through a separate stream, so the checks see what reached the file and
  // not the store's memory.
  static std::string file() {
    std::ifstream in(vek::pathroot::Resolve(IfmxRecovery::kPath), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // ASSERT_EQ returns only from this helper when it fails; the calling test goes on.
  static void restart() {
    IfmxRecovery::deinit();
    ASSERT_EQ(IfmxRecovery::init(), 0);
  }
  static IfmxRecovery& store() { return *IfmxRecovery::getInstance(); }

  vek::pathroot::TempRoot root_{"ifmx_recovery_test"};
};

TEST_F(IfmxRecoveryTest, FreshFileHoldsTheCountZeroAndIsOwnerOnly) {
  ASSERT_EQ(IfmxRecovery::init(), 0);
  EXPECT_FALSE(IfmxRecovery::checkIfRestarted());
  EXPECT_TRUE(LogMgr::contains("No recovery file! Creating one"));
  const std::string bytes = file();
  // The file is pre-allocated to kInitialFileSize; the count takes 10 bytes of it, which leaves
  // 1014 zero bytes.
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(bytes.substr(0, 10), "0        \n");
  EXPECT_EQ(bytes.substr(10), std::string(1014, '\0'));
  struct stat info;
  ASSERT_EQ(stat(vek::pathroot::Resolve(IfmxRecovery::kPath).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  FileEntry first = entry(2, 3, 2, 0x5a);
  ASSERT_EQ(store().writeEntry(first), 0);
  const std::string after = file();
  EXPECT_EQ(after.substr(0, 10), "1        \n");
  EXPECT_EQ(after.substr(10, 4032),
            std::string(reinterpret_cast<const char*>(&first), sizeof(first)));
}

TEST_F(IfmxRecoveryTest, RefusesDuplicatesInvalidEntriesAndAThirtyThirdSlot) {
  ASSERT_EQ(IfmxRecovery::init(), 0);
  ASSERT_EQ(store().writeEntry(entry(10, 1, 2, 1)), 0);
  const std::string before = file();
  // The same ip, link and type as the stored entry give the same key, 10012, so the different
  // payload does not make it a new one. The file must stay as it was.
  EXPECT_EQ(store().writeEntry(entry(10, 1, 2, 9)), -1);
  EXPECT_TRUE(LogMgr::contains("This hash exists!"));
  EXPECT_EQ(file(), before);

  // ip 1 fails validEntry, so getEntry stops before the lookup, unlike the valid but absent entry
  // below, which logs another reason.
  FileEntry wrong_family = entry(1, 1, 2);
  EXPECT_EQ(store().getEntry(wrong_family), -1);
  EXPECT_TRUE(LogMgr::contains("Invalid hash for entry!"));
  EXPECT_EQ(store().invalidateEntry(wrong_family), -1);
  FileEntry absent = entry(2, 9, 2);
  EXPECT_EQ(store().getEntry(absent), -1);
  EXPECT_TRUE(LogMgr::contains("Hash does not exist!"));

  // Links 2 to 32 add 31 entries to the one already stored and fill all 32 slots.
  for (uint8_t link = 2; link <= 32; ++link) {
    ASSERT_EQ(store().writeEntry(entry(2, link, 2)), 0) << int(link);
  }
  EXPECT_EQ(file().substr(0, 10), "32       \n");
  EXPECT_EQ(store().writeEntry(entry(2, 33, 2)), -1);
  EXPECT_TRUE(LogMgr::contains("No more room in the recovery file!"));
  // 10 + 32 * 4032 = 129034 bytes: the refused entry added nothing.
  EXPECT_EQ(file().size(), 10u + 32 * 4032);
}

TEST_F(IfmxRecoveryTest, FreedSlotIsTakenAgainWithoutRaisingTheCount) {
  ASSERT_EQ(IfmxRecovery::init(), 0);
  for (uint8_t link = 1; link <= 3; ++link) {
    ASSERT_EQ(store().writeEntry(entry(2, link, 2, link)), 0);
  }
  // Link 2 sits in slot 1, whose bytes start at 10 + 4032 = 4042. The next entry has another key,
  // 10071, yet lands there, and the count stays at 3.
  ASSERT_EQ(store().invalidateEntry(entry(2, 2, 2)), 0);
  EXPECT_EQ(file().substr(10 + 4032, 4032), std::string(4032, '\0'));
  FileEntry gone = entry(2, 2, 2);
  EXPECT_EQ(store().getEntry(gone), -1);

  FileEntry next = entry(10, 7, 1, 0x77);
  ASSERT_EQ(store().writeEntry(next), 0);
  EXPECT_EQ(file().substr(0, 10), "3        \n");
  EXPECT_EQ(file().substr(10 + 4032, 4032),
            std::string(reinterpret_cast<const char*>(&next), sizeof(next)));
}

TEST_F(IfmxRecoveryTest, RestartBringsBackLiveEntriesAndReusesZeroedSlots) {
  ASSERT_EQ(IfmxRecovery::init(), 0);
  for (uint8_t link = 1; link <= 3; ++link) {
    ASSERT_EQ(store().writeEntry(entry(2, link, 2, link)), 0);
  }
  ASSERT_EQ(store().invalidateEntry(entry(2, 1, 2)), 0);

  restart();
  EXPECT_TRUE(IfmxRecovery::checkIfRestarted());
  EXPECT_TRUE(LogMgr::contains("Succesfully reloading recovery file!"));
  FileEntry read_back = entry(2, 3, 2);
  ASSERT_EQ(store().getEntry(read_back), 0);
  EXPECT_EQ(read_back.payload[0], 3);
  // Index 4023 is the last payload byte, so the entry came back in full length.
  EXPECT_EQ(read_back.payload[4023], 3);
  FileEntry invalidated = entry(2, 1, 2);
  EXPECT_EQ(store().getEntry(invalidated), -1);

  // The slot zeroed before the restart is taken; the count stays at 3.
  FileEntry next = entry(10, 4, 2, 0x44);
  ASSERT_EQ(store().writeEntry(next), 0);
  EXPECT_EQ(file().substr(0, 10), "3        \n");
  EXPECT_EQ(file().substr(10, 4032),
            std::string(reinterpret_cast<const char*>(&next), sizeof(next)));

  // So a long-running device cycling through links never fills the file.
  for (int round = 0; round < 40; ++round) {
    // Three slots are live, so the first round takes slot 3 and raises the count to 4. Were that
    // slot lost on each restart, the 29 left would run out before the 40 rounds end.
    FileEntry cycling = entry(2, 20, 2, static_cast<uint8_t>(round));
    ASSERT_EQ(store().writeEntry(cycling), 0) << round;
    restart();
    ASSERT_EQ(store().invalidateEntry(cycling), 0) << round;
    restart();
  }
  EXPECT_EQ(file().substr(0, 10), "4        \n");
}

TEST_F(IfmxRecoveryTest, DamagedFirstLinesStartAnEmptyStoreWithTheCountZero) {
  struct Case {
    const char* name;
    std::string content;
    const char* reason;
  };
  // Each first line is 10 bytes long, so the valid entry written after it sits exactly at slot 0.
  // Only the refusal of the line keeps it from being loaded.
  const Case cases[] = {
      {"too many", "40       \n", "Too many entries in the Recovery file! 40 > 32"},
      {"negative", "-1       \n", "Failed to load meta data from previous file!"},
      {"not a number", "abc      \n", "Failed to load meta data from previous file!"},
      {"blank", "   \t     \n", "Invalid Meta data!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::ofstream out(vek::pathroot::Resolve(IfmxRecovery::kPath),
                        std::ios::binary | std::ios::trunc);
      FileEntry e = entry(2, 1, 2);
      out << c.content;
      out.write(reinterpret_cast<const char*>(&e), sizeof(e));
    }
    LogMgr::clear();
    ASSERT_EQ(IfmxRecovery::init(), 0);
    EXPECT_FALSE(IfmxRecovery::checkIfRestarted());
    EXPECT_TRUE(LogMgr::contains("No recovery file! Creating one"));
    FileEntry e = entry(2, 1, 2);
    EXPECT_EQ(store().getEntry(e), -1);
    EXPECT_EQ(file().substr(0, 10), "0        \n");
    EXPECT_TRUE(LogMgr::contains(c.reason));
    // Deletes the store so that the next case loads its file into a new one.
    IfmxRecovery::deinit();
  }
}

TEST_F(IfmxRecoveryTest, ShortFileIsReadOnlyAsFarAsItGoes) {
  {
    std::ofstream out(vek::pathroot::Resolve(IfmxRecovery::kPath), std::ios::binary);
    FileEntry e = entry(10, 5, 2, 0x11);
    out << "3        \n";
    out.write(reinterpret_cast<const char*>(&e), sizeof(e));
    // The count claims 3 slots, but the second ends after 100 bytes and the third is absent; the
    // load stops at the second and both become free.
    out.write(reinterpret_cast<const char*>(&e), 100);
  }
  ASSERT_EQ(IfmxRecovery::init(), 0);
  EXPECT_TRUE(IfmxRecovery::checkIfRestarted());
  FileEntry e = entry(10, 5, 2);
  ASSERT_EQ(store().getEntry(e), 0);
  EXPECT_EQ(e.payload[10], 0x11);
  // The slots the file did not hold are taken before a fourth.
  ASSERT_EQ(store().writeEntry(entry(2, 6, 2)), 0);
  ASSERT_EQ(store().writeEntry(entry(2, 7, 2)), 0);
  EXPECT_EQ(file().substr(0, 10), "3        \n");
}

TEST_F(IfmxRecoveryTest, LaterSlotOfAKeyWinsAndInvalidationClearsEveryCopy) {
  {
    std::ofstream out(vek::pathroot::Resolve(IfmxRecovery::kPath), std::ios::binary);
    // Both copies have key 2012. Loading keeps the later one, and invalidation must zero slot 0 as
    // well, or the older payload would return on restart.
    FileEntry older = entry(2, 1, 2, 0x01);
    FileEntry newer = entry(2, 1, 2, 0x02);
    out << "2        \n";
    out.write(reinterpret_cast<const char*>(&older), sizeof(older));
    out.write(reinterpret_cast<const char*>(&newer), sizeof(newer));
  }
  ASSERT_EQ(IfmxRecovery::init(), 0);
  FileEntry e = entry(2, 1, 2);
  ASSERT_EQ(store().getEntry(e), 0);
  EXPECT_EQ(e.payload[0], 0x02);
  ASSERT_EQ(store().invalidateEntry(e), 0);
  EXPECT_EQ(file().substr(10, 2 * 4032), std::string(2 * 4032, '\0'));
  restart();
  FileEntry gone = entry(2, 1, 2);
  EXPECT_EQ(store().getEntry(gone), -1);
}

TEST_F(IfmxRecoveryTest, WithoutAFileEveryWriteFails) {
  // The data folder is missing, so the file can be neither loaded nor made.
  vek::pathroot::TempRoot empty("ifmx_recovery_empty");
  // init fails, yet getInstance has already made the store, so store() is usable and writeEntry
  // stops at the null file_.
  EXPECT_EQ(IfmxRecovery::init(), -1);
  EXPECT_TRUE(LogMgr::contains("Failed to load and create recovery file!"));
  EXPECT_EQ(store().writeEntry(entry(2, 1, 2)), -1);
  EXPECT_TRUE(LogMgr::contains("No valid file instance!"));
}

}  // namespace
}  // namespace Ifmx
