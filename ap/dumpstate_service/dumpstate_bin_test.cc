#include <sys/stat.h>

#include <cstdio>
#include <thread>

#include "dumpstate.h"
#include "dumpstate_test_root.h"

namespace aidl::android::hardware::dumpstate {
namespace {

class DumpstateBinTest : public testing::DumpstateRootTest {
 protected:
  void SetUp() override {
    DumpstateRootTest::SetUp();
    Stage();
  }
  void Stage() {
    Write(std::string(kDumpstateLogDir) + "/one.txt", "one\n");
    Write(std::string(kDumpstateLogDir) + "/bluetooth/btsnoop_hci_vnd.log", "snoop");
    big_.resize(200000);
    for (size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>('a' + (i * 7919) % 26);
    Write(std::string(kDumpstateLogDir) + "/big.bin", big_);
  }
  // Runs a host shell command with the archive streamed into its standard
  // input; returns the command's standard output and createDumpstateBin's result.
  std::pair<std::string, bool> StreamInto(const std::string& command) {
    const std::string out = root_.path() + "/out";
    std::FILE* pipe = popen((command + " > '" + out + "' 2>&1").c_str(), "w");
    EXPECT_NE(pipe, nullptr);
    const bool whole = Dumpstate().createDumpstateBin(report_, fileno(pipe));
    pclose(pipe);
    return {Read(out), whole};
  }
  std::string big_;
};

TEST_F(DumpstateBinTest, StagedFilesArriveAsOneArchiveAndTheWorkingDirectoryGoes) {
  const auto [listing, whole] = StreamInto("tar -tvf -");
  EXPECT_TRUE(whole);
  EXPECT_NE(listing.find("./one.txt"), std::string::npos) << listing;
  EXPECT_NE(listing.find("./bluetooth/btsnoop_hci_vnd.log"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" 200000 "), std::string::npos) << listing;
  EXPECT_FALSE(Exists(kDumpstateDir));
  const std::string report = Report();
  EXPECT_NE(report.find("------ TAR LOG ------\n"), std::string::npos) << report;
  EXPECT_NE(report.find("./big.bin"), std::string::npos) << report;
  EXPECT_NE(report.find("------ RM DUMPSTATE BIN DIR ------\n"), std::string::npos);
  EXPECT_EQ(Log(), (std::vector<std::string>{"Going to compress logs\n",
                                             "Goind to write dumpstate board binary\n",
                                             "Goind to remove dumpstate temp folder\n"}));
}

TEST_F(DumpstateBinTest, ArchiveOverOneChunkArrivesWholeAndInOrder) {
  const auto [contents, whole] = StreamInto("tar -xOf - ./big.bin");
  EXPECT_TRUE(whole);
  EXPECT_TRUE(contents == big_) << contents.size();
}

TEST_F(DumpstateBinTest, ArchiveIsNotOpenToOthers) {
  // Checked while it exists: the permission step runs before the stream.
  const std::string archive = vek::pathroot::Resolve(kDumpstateArchive);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  mode_t mode = 0;
  std::thread reader([&] {
    char b[4096];
    bool first = true;
    while (read(fds[0], b, sizeof(b)) > 0) {
      if (first) {
        struct stat st;
        if (stat(archive.c_str(), &st) == 0) mode = st.st_mode & 0777;
        first = false;
      }
    }
  });
  EXPECT_TRUE(Dumpstate().createDumpstateBin(report_, fds[1]));
  close(fds[1]);
  reader.join();
  close(fds[0]);
  EXPECT_NE(mode, 0u);
  EXPECT_EQ(mode & 0077, 0u) << std::oct << mode;
}

TEST_F(DumpstateBinTest, MissingArchiveWritesNothingAndStillCleansUp) {
  unlink(vek::pathroot::Resolve("/vendor/bin/tar").c_str());
  const auto [bytes, whole] = StreamInto("wc -c");
  EXPECT_FALSE(whole);
  EXPECT_EQ(bytes, "0\n");
  EXPECT_TRUE(
      Logged("Failed to open '/data/vendor/log/dumpstate/combined.tar': No such file or "
             "directory"));
  EXPECT_FALSE(Exists(kDumpstateDir));
}

TEST_F(DumpstateBinTest, RefusedWritesFailTheFirstChunkAndAreReported) {
  struct Case {
    const char* name;
    bool close_reader;
  };
  for (const Case& c : {Case{"read-only descriptor", false}, Case{"closed pipe", true}}) {
    SCOPED_TRACE(c.name);
    Stage();
    log_.Clear();
    int fd = -1;
    int fds[2] = {-1, -1};
    if (c.close_reader) {
      ASSERT_EQ(pipe(fds), 0);
      close(fds[0]);
      fd = fds[1];
    } else {
      fd = open(report_file_.c_str(), O_RDONLY | O_CLOEXEC);
    }
    EXPECT_FALSE(Dumpstate().createDumpstateBin(report_, fd));
    close(fd);
    EXPECT_TRUE(Logged("Failed to write 65536 bytes, actually written: -1\n"));
    EXPECT_TRUE(Logged("Goind to remove dumpstate temp folder\n"));
    EXPECT_FALSE(Exists(kDumpstateDir));
  }
}

}  // namespace
}  // namespace aidl::android::hardware::dumpstate
