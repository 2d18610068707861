// The recovery file layer against a real file under a temporary path root.

#include "ifmx/IfmxFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ifmx/DataInterpretation.h"
#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

namespace Ifmx {
namespace {

constexpr const char* kPath = "/data/vendor/ifmxd/test_file";

std::string contents(const std::string& host_path) {
  std::ifstream in(host_path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class IfmxFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(kPath));
    LogMgr::clear();
  }
  std::string hostPath() const { return vek::pathroot::Resolve(kPath); }

  vek::pathroot::TempRoot root_{"ifmx_file_test"};
};

IfmxFile::Field field(const std::string& name, uint32_t width, const std::string& value) {
  return {name, width, [value](IfmxFile&) { return value; }};
}

TEST_F(IfmxFileTest, FieldsAreFixedWidthTextAndRefuseOneCharacterTooMany) {
  IfmxFile file(kPath);
  ASSERT_TRUE(file.open(64, {field("count", 9, "12"), field("other", 3, "abc")}, false));
  EXPECT_EQ(file.getMetadataSize(), 14);
  EXPECT_EQ(file.getOffset(), 14u);

  // A shorter value leaves no character of the longer one.
  EXPECT_TRUE(file.updateMetadata("count", std::string("7")));
  EXPECT_EQ(contents(hostPath()).substr(0, 14), "7        \nabc\n");

  EXPECT_TRUE(file.updateMetadata("count", std::string("123456789")));
  EXPECT_FALSE(file.updateMetadata("count", std::string("1234567890")));
  EXPECT_TRUE(LogMgr::contains("Updated metadata is too big for data type [count]!"));
  EXPECT_TRUE(LogMgr::contains("Failed to update the metadata!"));
  EXPECT_EQ(contents(hostPath()).substr(0, 14), "123456789\nabc\n");

  EXPECT_FALSE(file.updateMetadata("missing", std::string("1")));
  EXPECT_TRUE(LogMgr::contains("metadata not found! [missing]."));
}

TEST_F(IfmxFileTest, OpeningFailsOnSizeZeroOrAnEmptyInitialValue) {
  IfmxFile empty_size(kPath);
  EXPECT_FALSE(empty_size.open(0, {field("count", 9, "0")}, false));
  EXPECT_TRUE(LogMgr::contains("file size is zero."));
  struct stat info;
  EXPECT_NE(stat(hostPath().c_str(), &info), 0) << "nothing may be created";

  IfmxFile no_value(kPath);
  EXPECT_FALSE(no_value.open(16, {field("count", 9, "")}, false));
  EXPECT_TRUE(LogMgr::contains("Failed to get initial meta data [count]"));
  EXPECT_EQ(no_value.close(), -1) << "the descriptor was closed by the failed open";
}

TEST_F(IfmxFileTest, ReopeningKeepsTheDataAreaAndIsOwnerOnly) {
  {
    IfmxFile file(kPath);
    ASSERT_TRUE(file.open(32, {field("count", 9, "1")}, false));
    EXPECT_EQ(file.write("payload", 7), 7u);
    EXPECT_EQ(file.getOffset(), 17u);
    EXPECT_EQ(file.write(nullptr, 3), 0u);
    EXPECT_TRUE(LogMgr::contains("nothing to write!"));
  }
  IfmxFile again(kPath);
  ASSERT_TRUE(again.open(32, {field("count", 9, "2")}, false));
  char buffer[8] = {};
  ASSERT_TRUE(again.seekToPosition(0));
  EXPECT_EQ(again.getOffset(), 10u);
  ASSERT_TRUE(again.seekStart());
  EXPECT_EQ(again.getOffset(), 10u);
  EXPECT_EQ(again.read(buffer, 7), 7u);
  EXPECT_STREQ(buffer, "payload");
  EXPECT_EQ(again.read(buffer, 0), 0u);
  EXPECT_EQ(contents(hostPath()).substr(0, 10), "2        \n");
  EXPECT_EQ(contents(hostPath()).size(), 32u) << "pre-allocated";

  struct stat info;
  ASSERT_EQ(stat(hostPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(IfmxFileTest, RandomizedFileIsFilledAndStillGetsItsMetadata) {
  IfmxFile file(kPath);
  ASSERT_TRUE(file.open(4096 * 3, {field("count", 9, "0")}, true));
  const std::string bytes = contents(hostPath());
  ASSERT_EQ(bytes.size(), 4096u * 3);
  EXPECT_EQ(bytes.substr(0, 10), "0        \n");
  EXPECT_NE(bytes.substr(10, 64), std::string(64, '\0'));
  EXPECT_TRUE(LogMgr::contains("Succeeded in randomizing the file."));
}

TEST(DataInterpretationTest, SerializerWritesUppercaseHexAndBinarizerTheBytes) {
  Serializer hex;
  const char bytes[] = {'\x00', '\x7f', '\xab', '\xff'};
  EXPECT_EQ(hex.convertTo(bytes, 4), "007FABFF");
  EXPECT_EQ(hex.convertFrom("007FABFF1", 9), std::string(bytes, 4));
  EXPECT_EQ(hex.convertToSize(4032), 8064u);
  Binarizer raw;
  EXPECT_EQ(raw.convertTo(bytes, 4), std::string(bytes, 4));
  EXPECT_EQ(raw.convertFrom(bytes, 4), std::string(bytes, 4));
  EXPECT_EQ(raw.convertToSize(4032), 4032u);
}

}  // namespace
}  // namespace Ifmx
