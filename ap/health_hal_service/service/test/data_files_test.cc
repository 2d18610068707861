/*
 * Tests how debug log files are split into records, grouped into batches and handed to a sensor
 * callback, using real files in a temporary directory. A record is a varint length followed by its
 * data; a start marker and an end marker frame a transfer, after which the data files are deleted.
 * Most fixture tests pass marker events straight to the parser and do not create the marker files,
 * so its own watcher has no marker to react to. One test writes the markers for real and waits for
 * the watcher thread.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "health_service/debug_log_file_parser.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Events may come from the test thread or from the watcher's thread, so the mutex guards the
// lists. types and batches grow together: the same index belongs to the same call.
class RecordingCallback : public SensorClientCallback {
 public:
  void OnSensorEvent(SensorEventType type, const std::vector<SensorEvent>& events) override {
    std::lock_guard lock(mutex);
    types.push_back(type);
    batches.push_back(events);
    changed.notify_all();
  }
  void OnFlushCompleted(const std::vector<SensorDataType>&) override {}
  void OnAvailabilityUpdate(const std::vector<Availability>& entries) override {
    std::lock_guard lock(mutex);
    availability.insert(availability.end(), entries.begin(), entries.end());
  }
  void OnLargeDataUpdate(std::vector<hs::LargeDataUpdate>&&) override {}

  bool WaitForBatches(size_t n) {
    std::unique_lock lock(mutex);
    // Gives false after ten seconds, so a missed file event fails the test instead of blocking it.
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return batches.size() >= n; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<SensorEventType> types;
  std::vector<std::vector<SensorEvent>> batches;
  std::vector<Availability> availability;
};

// Writes the length with the low seven bits first. A length of 300 becomes 0xAC 0x02: 300 & 0x7f
// is 0x2C with the high bit added, and 300 >> 7 is 2. The loop runs at least once, so an empty
// record is the single byte 0.
Bytes Record(const Bytes& data) {
  Bytes out;
  size_t n = data.size();
  do {
    uint8_t byte = n & 0x7f;
    n >>= 7;
    // n has already been shifted here, so a nonzero rest means that another length byte follows.
    out.push_back(static_cast<uint8_t>(byte | (n != 0 ? 0x80 : 0)));
  } while (n != 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// std::get throws if the event holds another kind of value, and the reference is valid as long as
// the event is.
const Bytes& DataOf(const SensorEvent& event) { return std::get<Bytes>(event.value); }

struct DataFilesFixture : ::testing::Test {
  DataFilesFixture() {
    char name[] = "/tmp/health_mcu_log_XXXXXX";
    dir = mkdtemp(name);
    dir += "/";
    // The last reported status is kept for the whole process and repeats are suppressed. Without
    // this reset, an earlier test that reported the type as available would leave a later one with
    // no availability update.
    OnAvailabilityUnknown({SensorDataType::kPpgFoundation});
  }
  ~DataFilesFixture() override { fs::remove_all(dir); }

  // By default the file is replaced; with append set, the bytes go to its end.
  void Write(const std::string& name, const Bytes& bytes, bool append = false) {
    int fd = ::open((dir + name).c_str(),
                    O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }
  std::unique_ptr<DebugLogServiceFileParser> Parser() {
    DebugLogServiceFileParser::Options options;
    options.directory = dir;
    // No pause and a fixed clock make the tests quick and let them compare time stamps exactly.
    options.pause = std::chrono::milliseconds(0);
    options.clock = [] { return uint64_t{777}; };
    return std::make_unique<DebugLogServiceFileParser>(908, callback, options);
  }

  std::string dir;
  RecordingCallback callback;
};

TEST(DataRecordsTest, FileNamesAndSplitting) {
  for (const char* name : {"debug_log.tag10", "debug_log.tag10.1", "debug_log.tag10.6"}) {
    EXPECT_TRUE(IsDataFileName(name)) << name;
  }
  // The rotation suffix runs from .1 to .6, and the tag must end after 10, so tag100 is not taken
  // for a longer form of tag10.
  for (const char* name : {"debug_log.tag100", "debug_log.tag1000", "debug_log.tag10.7",
                           "debug_log.tag10.10", "debug_log.tag13", "debug_log.tag10x"}) {
    EXPECT_FALSE(IsDataFileName(name)) << name;
  }
  // An empty record, and a record running on over two files.
  auto split = SplitDataRecords({Concat({Record({}), Bytes{3, 1}}), Bytes{2, 3}});
  // The first file holds 0, 3, 1 and the second 2, 3. The 0 is an empty record; the 3 takes one
  // byte from the first file and two from the second.
  ASSERT_TRUE(split);
  EXPECT_EQ(*split, (std::vector<Bytes>{{}, {1, 2, 3}}));
  // A length cut by the end of a file, or above 2^31 - 1: nothing at all.
  EXPECT_FALSE(SplitDataRecords({Concat({Record({9}), Bytes{0x80}}), Bytes{0x01, 0}}));
  // These five bytes encode 8 << 28, which is 2^31, one more than the largest length accepted.
  EXPECT_FALSE(SplitDataRecords({Bytes{0x80, 0x80, 0x80, 0x80, 0x08}}));
  // A length far past the bytes left: the record is dropped, the earlier kept.
  split = SplitDataRecords({Concat({Record({7}), Bytes{0xfe, 0xff, 0xff, 0xff, 0x07, 1}})});
  // The length here is 2^31 - 2, still within the limit, so it counts as a cut record with one
  // byte present and not as corrupt input. That is why {7} survives.
  ASSERT_TRUE(split);
  EXPECT_EQ(*split, (std::vector<Bytes>{{7}}));
}

TEST(DataRecordsTest, BatchLimits) {
  std::vector<Bytes> small(1501, Bytes(10, 1));
  auto batches = BuildEventBatches(small, SensorDataType::kPpgFoundation, 5);
  // The limit of 1500 events is reached long before the byte limit, as the 1501 records hold 15
  // 010 bytes.
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0].size(), 1500u);
  EXPECT_EQ(batches[1].size(), 1u);
  // Two records of 60 000 bytes would pass 102 399 bytes; one of 102 400
  // bytes forms a batch of its own.
  batches = BuildEventBatches({Bytes(60000), Bytes(60000), Bytes(102400), Bytes(1)},
                              SensorDataType::kPpgFoundation, 5);
  ASSERT_EQ(batches.size(), 4u);
  // An oversized record is still sent, and the one-byte record after it starts a new batch.
  EXPECT_EQ(batches[2].size(), 1u);
  EXPECT_EQ(batches[3].size(), 1u);
  EXPECT_EQ(batches[0][0].accuracy, 5);
  EXPECT_EQ(batches[0][0].time_stamp_ns, 5u);
}

TEST_F(DataFilesFixture, ATransferAcrossRotatedFilesBecomesOneBatch) {
  Write("debug_log.tag10", Record({0xee}));  // left from before the start
  Write("debug_log.tag100", Bytes{1, 2, 3});
  auto parser = Parser();
  // Creating the parser clears old data files, so the 0xee record written above cannot leak into
  // the transfer.
  EXPECT_FALSE(fs::exists(dir + "debug_log.tag10"));
  Bytes two = {2, 2, 2, 2};
  Bytes record2 = Record(two);
  // record2 is 4, 2, 2, 2, 2. Its length and two data bytes end the rotated file, and the last two
  // data bytes begin the current one.
  Write("debug_log.tag10.1", Concat({Record({1}), Bytes(record2.begin(), record2.begin() + 3)}));
  Write("debug_log.tag10", Concat({Bytes(record2.begin() + 3, record2.end()), Record({3, 3})}));
  parser->OnFileEvent(IN_MODIFY, "debug_log.tag13");
  parser->OnFileEvent(IN_MODIFY, "debug_log.tag14");
  ASSERT_EQ(callback.batches.size(), 1u);
  EXPECT_EQ(callback.types[0], SensorEventType::kMetricDataEvent);
  const auto& events = callback.batches[0];
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(DataOf(events[0]), Bytes{1});
  EXPECT_EQ(DataOf(events[1]), two);
  EXPECT_EQ(DataOf(events[2]), (Bytes{3, 3}));
  for (const SensorEvent& e : events) {
    // The events of a transfer share one reading of the clock instead of carrying times of their
    // own.
    EXPECT_EQ(e.time_stamp_ns, 777u);
    EXPECT_EQ(e.sensor_data_type, SensorDataType::kPpgFoundation);
  }
  ASSERT_EQ(callback.availability.size(), 1u);
  EXPECT_EQ(callback.availability[0].status, Availability::Status::kAvailable);
  EXPECT_FALSE(fs::exists(dir + "debug_log.tag10"));
  EXPECT_FALSE(fs::exists(dir + "debug_log.tag10.1"));
  // Deletion follows the same name rule as reading, so the tag100 file is left alone.
  EXPECT_TRUE(fs::exists(dir + "debug_log.tag100"));
}

TEST_F(DataFilesFixture, MarkersOutOfOrderAndCorruptData) {
  auto parser = Parser();
  // An end marker alone only deletes the data.
  Write("debug_log.tag10", Record({1}));
  // No start marker came before, so the record is discarded unsent.
  parser->OnFileEvent(IN_MODIFY, "debug_log.tag14");
  EXPECT_TRUE(callback.batches.empty());
  EXPECT_FALSE(fs::exists(dir + "debug_log.tag10"));
  // Other events and names are not looked at.
  parser->OnFileEvent(IN_CLOSE_WRITE, "debug_log.tag13");
  // A start marker counts only as IN_MODIFY. The close event above did not open a transfer, so the
  // end marker below again just deletes.
  Write("debug_log.tag10", Record({1}));
  parser->OnFileEvent(IN_MODIFY, "debug_log.tag14");
  EXPECT_TRUE(callback.batches.empty());
  // Corrupt data: nothing is sent, the files go all the same.
  Write("debug_log.tag10", Bytes{0xff});
  // The byte 0xff announces a further length byte that is not there, so splitting fails even
  // though both markers are in order.
  parser->OnFileEvent(IN_MODIFY, "debug_log.tag13");
  parser->OnFileEvent(IN_MODIFY, "debug_log.tag14");
  EXPECT_TRUE(callback.batches.empty());
  EXPECT_FALSE(fs::exists(dir + "debug_log.tag10"));
}

TEST_F(DataFilesFixture, TheWatcherSeesTheMarkersBeingWritten) {
  auto parser = Parser();
  // The marker needs at least one byte: creating an empty file raises no IN_MODIFY. The three
  // writes must keep this order, with the data between the markers.
  Write("debug_log.tag13", Bytes{1}, true);
  Write("debug_log.tag10", Concat({Record({4, 5}), Record({6})}), true);
  Write("debug_log.tag14", Bytes{1}, true);
  ASSERT_TRUE(callback.WaitForBatches(1));
  std::lock_guard lock(callback.mutex);
  ASSERT_EQ(callback.batches[0].size(), 2u);
  EXPECT_EQ(DataOf(callback.batches[0][1]), Bytes{6});
}

TEST(FileObserverTest, StopsWatchingWhenDestroyed) {
  auto observer = std::make_unique<FileObserver>();
  observer->StartWatching("/tmp", [](int, std::string_view) {});
  EXPECT_TRUE(observer->watching());
  observer.reset();  // must not wait for a file event
  FileObserver missing;
  missing.StartWatching("/nonexistent/folder", [](int, std::string_view) {});
  // A folder that cannot be watched does not end in an exception; watching() is how the caller
  // finds out.
  EXPECT_FALSE(missing.watching());
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
