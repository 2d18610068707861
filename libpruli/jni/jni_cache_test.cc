// The compiled-markup cache of a bridge object: the directory keyed by the
// environment's digest, and eviction within the budget.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_host.h"

namespace {

namespace fs = std::filesystem;
using ostel_jni::NativeContext;

// Runs the compiled-markup cache functions against a real directory and a real engine, with no
// Java side: a NativeContext filled in by hand is all they need. SetUp gives a test its own base
// path under the temporary directory, and TearDown removes it again. The eviction tests call
// CompiledXmlDirectory first because that call makes the base directory, which File relies on but
// does not create. File back-dates what it writes, so the order of eviction depends on the chosen
// ages and not on how fast the test runs.
class JniCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fs::temp_directory_path() /
            ("ostel-cache-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The path repeats when the seed and test name do, so leftovers of an earlier run are cleared
    // before they can count against a budget.
    fs::remove_all(base_);
    context_.engine = glueCreate(nullptr);
    ASSERT_NE(context_.engine, nullptr);
    context_.compiled_xml_directory = base_.string() + "/";
    // The length includes the trailing slash, so the digest prefix follows directly after it.
    context_.base_length = context_.compiled_xml_directory.size();
  }
  void TearDown() override {
    // The environment is reached through the engine, so it is released while the engine still
    // exists.
    glueReleaseEnvironment(context_.engine);
    glueDelete(context_.engine);
    fs::remove_all(base_);
  }
  // A file of `size` bytes written `age` seconds ago.
  fs::path File(const std::string& name, size_t size, int age) {
    fs::path path = base_ / name;
    std::ofstream(path) << std::string(size, 'x');
    // The temporary stream is closed at the end of the statement above, so its flush cannot
    // replace the back-dated time.
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age));
    return path;
  }
  fs::path base_;
  NativeContext context_;
};

TEST_F(JniCacheTest, DirectoryFollowsTheEnvironment) {
  std::string first = ostel_jni::CompiledXmlDirectory(&context_);
  EXPECT_TRUE(fs::is_directory(base_)) << "the base directory is made";
  EXPECT_EQ(first, base_.string() + "/2015#") << "the digest of an empty environment";
  ASSERT_EQ(glueSetEnvironmentVariable(context_.engine, "LANG", "fi"), 0);
  std::string second = ostel_jni::CompiledXmlDirectory(&context_);
  EXPECT_NE(second, first);
  // The digest starts at 2015 and takes in the bytes of the name, then the value, modulo 2^32:
  // after 'L' (76) it is 2015 * 131 + 76 = 264041.
  uint32_t h = 2015;
  for (char c : std::string("LANGfi")) h = h * 131 + static_cast<unsigned char>(c);
  EXPECT_EQ(second, base_.string() + "/" + std::to_string(h) + "#");
  ASSERT_EQ(glueUnsetEnvironmentVariable(context_.engine, "LANG"), 0);
  EXPECT_EQ(ostel_jni::CompiledXmlDirectory(&context_), first) << "an equal environment, the same prefix";

  NativeContext none;
  EXPECT_EQ(ostel_jni::CompiledXmlDirectory(&none), nullptr);
}

TEST_F(JniCacheTest, EvictsOldestCacheFilesOnly) {
  ostel_jni::CompiledXmlDirectory(&context_);
  fs::path oldest = File("2015#a", 100, 300);
  fs::path middle = File("2015#b", 100, 200);
  fs::path newest = File("77#c", 100, 100);
  fs::path host_file = File("notes.txt", 1000, 400);  // not the cache's: never evicted nor counted
  fs::path odd = File("#x", 100, 500);
  // The three cache files hold 300 bytes. Dropping the oldest leaves 200, still over 150, so the
  // middle one goes too and 100 remain. The digest 77 shows that files of other environments are
  // counted as well, while "#x" has no digits before the hash and stays although it is the oldest
  // of all.
  context_.cache_budget = 150;
  EXPECT_EQ(ostel_jni::DidWriteCompiledXml(&context_, newest.c_str()), 0);
  EXPECT_FALSE(fs::exists(oldest));
  EXPECT_FALSE(fs::exists(middle));
  EXPECT_TRUE(fs::exists(newest));
  EXPECT_TRUE(fs::exists(host_file));
  EXPECT_TRUE(fs::exists(odd));

  // A budget of 0 (a negative one is stored as 0) evicts every cache file.
  File("2015#d", 10, 10);
  context_.cache_budget = 0;
  EXPECT_EQ(ostel_jni::DidWriteCompiledXml(&context_, newest.c_str()), 0);
  // The file just reported as written has no special protection from eviction.
  EXPECT_FALSE(fs::exists(newest));
  EXPECT_FALSE(fs::exists(base_ / "2015#d"));
  EXPECT_TRUE(fs::exists(host_file));
  EXPECT_EQ(ostel_jni::DidWriteCompiledXml(&context_, nullptr), 22);
}

TEST_F(JniCacheTest, ReadRenewsTheWriteTime) {
  ostel_jni::CompiledXmlDirectory(&context_);
  fs::path read = File("2015#read", 100, 300);
  fs::path other = File("2015#other", 100, 200);
  EXPECT_EQ(ostel_jni::DidReadCompiledXml(&context_, read.c_str()), 0);
  // Before the read, "read" was the older file by 100 seconds. The renewed time reverses the
  // order, so "other" is the one dropped to bring 200 bytes down to 100.
  context_.cache_budget = 100;
  EXPECT_EQ(ostel_jni::DidWriteCompiledXml(&context_, read.c_str()), 0);
  EXPECT_TRUE(fs::exists(read)) << "the file read last is kept";
  EXPECT_FALSE(fs::exists(other));
  EXPECT_NE(ostel_jni::DidReadCompiledXml(&context_, (base_ / "absent").c_str()), 0);
}

}  // namespace
