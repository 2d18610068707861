/*
 * Drives a real LogStreamImpl against a recording debug log that can refuse chosen calls, then
 * checks the bytes that came out, mostly by parsing them back. The fixture's Start opens a session
 * and Read parses what has reached the log, so a test must flush or reset before reading. Several
 * tests depend on exact record sizes to know which write crosses a packet end and which log call
 * is the next one.
 */
#include "vek/sensors/rdl/log_stream.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "vek/sensors/rdl/recording_debug_log.h"
#include "vek/sensors/rdl/stream_reader.h"

namespace vek::sensors::rdl {
namespace {

using Tag = mf_services::debug_log::DebugLogServiceInterface::LogTag;
using testing::RecordingDebugLog;

constexpr CustomFieldDefine kVersionFields[] = {
    {'S', "device"}, {'S', "target_hw"}, {'S', "fw_version"}};
constexpr CustomTypeDefine kVersionType = {"version", kVersionFields, 3};
constexpr CustomFieldDefine kAccelFields[] = {{'f', "x_mps2"}, {'f', "y_mps2"}, {'f', "z_mps2"}};
constexpr CustomTypeDefine kAccelType = {"accel", kAccelFields, 3};

// Walks the group's linked list; an unknown name gives 0, just like an untouched counter. The
// metrics live as long as the process, so a test has to compare with a value taken earlier.
uint32_t MetricValue(const char* name) {
  for (const pw::metric::Metric* m =
           vek::servers::sensors::common::rdl::GetRdlMetricGroup().metrics();
       m != nullptr; m = m->next()) {
    if (std::strcmp(m->name(), name) == 0) return m->as_int();
  }
  return 0;
}

void Put(std::vector<uint8_t>& out, std::initializer_list<uint8_t> bytes) {
  out.insert(out.end(), bytes);
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutStr(std::vector<uint8_t>& out, const char* s) {
  out.insert(out.end(), s, s + std::strlen(s) + 1);
}
// Spells out the sync byte, so a changed kSyncByte shows up as a mismatch.
void Header(std::vector<uint8_t>& out, uint8_t id, uint64_t t) {
  Put(out, {0x5A, id});
  PutU32(out, static_cast<uint32_t>(t));
}

class StreamTest : public ::testing::Test {
 protected:
  // What the logging manager does when a session opens.
  void Start(uint64_t t) {
    // Must come before enabled_ is set, because Reset clears it. It also sends what an earlier
    // session left in the buffer.
    stream_.Reset();
    stream_.enabled_ = 1;
    ASSERT_EQ(stream_.LogStartSession(t), vud::kErrNone);
  }
  reader::ParsedStream Read() {
    const std::vector<uint8_t> bytes = dls_.Stream();
    return reader::Parse(bytes.data(), bytes.size());
  }

  // Declared before stream_, which keeps a reference to it and so has to be destroyed first.
  RecordingDebugLog dls_;
  LogStreamImpl stream_{dls_};
};

TEST_F(StreamTest, SessionWithVersionRecordIsWrittenByteForByte) {
  constexpr uint64_t kT = 0x0000000512345678ull;
  Start(kT);
  const DefineResult def = stream_.DefineType(kT, &kVersionType, 0);
  ASSERT_EQ(def.err, vud::kErrNone);
  ASSERT_EQ(def.id, 1);
  // 13 bytes: the array's own terminator ends the third string.
  const char data[] = "dev\0hw1\0v1.2";
  ASSERT_EQ(stream_.LogBlob(kT, def.id, data, sizeof(data)), vud::kErrNone);
  ASSERT_EQ(stream_.Flush(), vud::kErrNone);

  std::vector<uint8_t> want;
  Header(want, 0xF1, kT);
  PutU32(want, 5);
  Put(want, {0, 0, 0, 0, 0, 0, 0, 0});
  PutU32(want, LogStreamImpl::StartCrc(kT));
  // The time-high record holds the upper half where Header would put the lower one. It is due here
  // because the session start does not count as the previous time.
  Put(want, {0x5A, 0xF2});
  PutU32(want, 5);
  Header(want, 0xF3, kT);
  Put(want, {1, 3});
  PutStr(want, "version");
  const char* names[] = {"device", "target_hw", "fw_version"};
  for (uint8_t i = 0; i < 3; ++i) {
    Header(want, 0xF4, kT);
    Put(want, {1, i, 'S'});
    PutStr(want, names[i]);
  }
  Header(want, 0x01, kT);
  want.push_back(sizeof(data));
  want.insert(want.end(), data, data + sizeof(data));

  // One marker and one packet: the records add up to 22 + 6 + 16 + 55 + 20 = 119 bytes, so nothing
  // leaves before the Flush.
  ASSERT_EQ(dls_.entries.size(), 2u);
  EXPECT_EQ(dls_.entries[0].tag, Tag::kSensorDataLogSessionStart);
  EXPECT_EQ(dls_.entries[0].data, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(dls_.entries[1].tag, Tag::kSensorDataLog);
  EXPECT_EQ(dls_.entries[1].data, want);

  const reader::ParsedStream parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.starts.size(), 1u);
  EXPECT_EQ(parsed.starts[0].time_ns, kT);
  EXPECT_TRUE(parsed.starts[0].crc_ok);
  ASSERT_EQ(parsed.records.size(), 1u);
  EXPECT_EQ(parsed.records[0].time_ns, kT);
  ASSERT_EQ(parsed.records[0].fields.size(), 3u);
  EXPECT_EQ(parsed.records[0].fields[2].text, "v1.2");
}

TEST_F(StreamTest, StartCrcCoversTheWholeStartTime) {
  // Includes both ends of the range and a value with eight different bytes, so a swapped or
  // missing half would show.
  for (uint64_t t : {0ull, 1ull, 0x123456789ABCDEF0ull, ~0ull}) {
    uint8_t covered[16] = {};
    for (int i = 0; i < 8; ++i) covered[i] = static_cast<uint8_t>(t >> (8 * i));
    EXPECT_EQ(LogStreamImpl::StartCrc(t), static_cast<uint32_t>(crc32(0L, covered, 16))) << t;
    EXPECT_EQ(LogStreamImpl::StartCrc(t), reader::Crc32(covered, 16));
  }
}

TEST_F(StreamTest, TimeHighOnlyWhenTheUpperHalfChanges) {
  Start(0x100000000ull);
  const DefineResult def = stream_.DefineType(0x100000000ull, &kAccelType, 0);
  const float xyz[3] = {1, 2, 3};
  // The upper halves are 1, 1, 2 and 0. The second time is the last one before the half changes,
  // and the fourth steps back, which must be announced as well.
  for (uint64_t t : {0x100000010ull, 0x1FFFFFFFFull, 0x200000001ull, 0x1ull}) {
    ASSERT_EQ(stream_.LogBlob(t, def.id, xyz, sizeof(xyz)), vud::kErrNone);
  }
  ASSERT_EQ(stream_.Flush(), vud::kErrNone);
  std::vector<uint8_t> bytes = dls_.Stream();
  size_t time_highs = 0;
  const reader::ParsedStream parsed = reader::Parse(bytes.data(), bytes.size());
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.records.size(), 4u);
  EXPECT_EQ(parsed.records[1].time_ns, 0x1FFFFFFFFull);
  EXPECT_EQ(parsed.records[2].time_ns, 0x200000001ull);
  EXPECT_EQ(parsed.records[3].time_ns, 0x1ull);
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    time_highs += bytes[i] == 0x5A && bytes[i + 1] == 0xF2;
  EXPECT_EQ(time_highs, 3u);  // after the start, and at 2 and at 0
}

TEST_F(StreamTest, RecordCrossingThePacketEndIsSplit) {
  Start(0);
  const DefineResult def = stream_.DefineType(0, &kAccelType, 0);
  const float xyz[3] = {1, 2, 3};
  size_t pushed = 0;
  // An accel record takes 6 + 1 + 12 = 19 bytes. The start, time-high and definition records fill
  // 90 bytes, so eight samples bring the buffer to 242 and a ninth does not fit.
  while (stream_.buffered() + 19 <= kPacketSize) {
    ASSERT_EQ(stream_.LogBlob(0, def.id, xyz, sizeof(xyz)), vud::kErrNone);
    ++pushed;
  }
  const size_t before = stream_.buffered();
  ASSERT_EQ(dls_.entries.size(), 1u);  // the start marker
  ASSERT_EQ(stream_.LogBlob(0, def.id, xyz, sizeof(xyz)), vud::kErrNone);
  ASSERT_EQ(dls_.entries.size(), 2u);
  EXPECT_EQ(dls_.entries[1].data.size(), kPacketSize);
  // 242 + 19 - 246 leaves 15 bytes for the next packet.
  EXPECT_EQ(stream_.buffered(), before + 19 - kPacketSize);
  ASSERT_EQ(stream_.Flush(), vud::kErrNone);
  EXPECT_EQ(dls_.entries.back().data.size(), before + 19 - kPacketSize);
  const reader::ParsedStream parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  EXPECT_EQ(parsed.records.size(), pushed + 1);
}

TEST_F(StreamTest, NothingLeavesBeforeTheFirstSession) {
  const float xyz[3] = {};
  const DefineResult def = stream_.DefineType(5, &kAccelType, 0);
  EXPECT_EQ(def.id, 1);
  // Succeeds without a session because definition and sample take only 81 bytes. An error would
  // come only when a packet had to be written.
  EXPECT_EQ(stream_.LogBlob(5, def.id, xyz, sizeof(xyz)), vud::kErrNone);
  EXPECT_EQ(stream_.Flush(), vud::kErrUnavailable);
  EXPECT_EQ(dls_.calls(), 0u);
  EXPECT_EQ(dls_.flushes, 0);
}

TEST_F(StreamTest, IdsRunOutAfter223Types) {
  Start(0);
  DefineResult def{};
  for (int i = 1; i <= 223; ++i) {
    def = stream_.DefineType(0, &kAccelType, 0);
    ASSERT_EQ(def.err, vud::kErrNone);
    ASSERT_EQ(def.id, i);
  }
  // The counter now stands at 224, past kLastCustomId.
  def = stream_.DefineType(0, &kAccelType, 0);
  EXPECT_EQ(def.err, vud::kErrTooMany);
  EXPECT_EQ(def.id, kInvalidLogId);
  // Redefinitions: an assigned id is described again, an unknown one refused.
  EXPECT_EQ(stream_.DefineType(0, &kAccelType, 7).id, 7);
  // Puts the counter back to 1, so id 7, accepted a moment ago, is unknown again and the next new
  // type gets id 1.
  stream_.Reset();
  EXPECT_EQ(stream_.DefineType(0, &kAccelType, 7).err, vud::kErrInvalidArg);
  EXPECT_EQ(stream_.DefineType(0, &kAccelType, 0).id, 1);
}

TEST_F(StreamTest, EventsAndTypesWithoutFields) {
  Start(0);
  vud::VudVector<vud::VudString> strings;
  // Longer than the 101-byte limit, so 100 characters and the terminator should arrive.
  const std::string long_string(150, 'x');
  for (const char* s : {"enabled:1", "accel:50", long_string.c_str()}) {
    vud::VudString str;
    ASSERT_EQ(str.assign(s), vud::kErrNone);
    ASSERT_EQ(strings.push_back(std::move(str)), vud::kErrNone);
  }
  ASSERT_EQ(stream_.LogEvent(9, EventType::kLoggerConfigUpdate, strings), vud::kErrNone);
  // The null field list is never read, because the loop over the fields runs zero times.
  constexpr CustomTypeDefine kEmpty = {"empty", nullptr, 0};
  ASSERT_EQ(stream_.DefineType(9, &kEmpty, 0).err, vud::kErrNone);
  ASSERT_EQ(stream_.LogStopSession(10), vud::kErrNone);
  // Sends the buffered records, including the stop event, so that Read can see them.
  stream_.Reset();
  const reader::ParsedStream parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  ASSERT_EQ(parsed.events.size(), 4u);
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(parsed.events[i].type, 2);
    EXPECT_EQ(parsed.events[i].index, i);
    EXPECT_EQ(parsed.events[i].last, 2);
  }
  EXPECT_EQ(parsed.events[1].text, "accel:50");
  EXPECT_EQ(parsed.events[2].text, std::string(100, 'x'));
  EXPECT_EQ(parsed.events[3].type, 1);
  EXPECT_EQ(parsed.events[3].text, "");
  ASSERT_EQ(parsed.types.size(), 1u);
  EXPECT_TRUE(parsed.types[0].fields.empty());
}

TEST_F(StreamTest, SessionMarkersCountSessions) {
  Start(0);
  ASSERT_EQ(stream_.LogStopSession(1), vud::kErrNone);
  stream_.Reset();
  Start(2);
  // The stop marker is refused: the counter stays.
  dls_.refuse_calls.insert(dls_.calls());
  // The stop event is only buffered, so the next call to the log is the end marker itself. Its
  // refusal keeps the counter at 1, and the third session starts with 1 again.
  EXPECT_NE(stream_.LogStopSession(3), vud::kErrNone);
  stream_.Reset();
  Start(4);
  std::vector<std::pair<Tag, uint32_t>> markers;
  for (const auto& e : dls_.entries) {
    if (e.tag == Tag::kSensorDataLog) continue;
    uint32_t v = 0;
    std::memcpy(&v, e.data.data(), 4);
    markers.emplace_back(e.tag, v);
  }
  const std::vector<std::pair<Tag, uint32_t>> want = {{Tag::kSensorDataLogSessionStart, 0},
                                                      {Tag::kSensorDataLogSessionEnd, 0},
                                                      {Tag::kSensorDataLogSessionStart, 1},
                                                      {Tag::kSensorDataLogSessionStart, 1}};
  EXPECT_EQ(markers, want);
}

TEST_F(StreamTest, RefusedPacketTakesTheRecordBackOut) {
  Start(0);
  const DefineResult def = stream_.DefineType(0, &kAccelType, 0);
  const uint32_t dropped = MetricValue("dropped_records");
  // The buffer holds 90 bytes here, so samples 0 to 7 fill it to 242 and sample 8 triggers the
  // refused write. It is taken back out, and sample 9 then completes the same packet successfully.
  dls_.refuse_calls.insert(dls_.calls());  // the first data packet
  int refused = 0;
  float xyz[3] = {0, 0, 0};
  for (int i = 0; i < 40; ++i) {
    // Repeats the time as a value, so a sample paired with the wrong time would be noticed below.
    xyz[0] = static_cast<float>(i);
    if (stream_.LogBlob(static_cast<uint64_t>(i), def.id, xyz, sizeof(xyz)) != vud::kErrNone) {
      ++refused;
    }
  }
  ASSERT_EQ(stream_.Flush(), vud::kErrNone);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(MetricValue("dropped_records"), dropped + 1);
  const reader::ParsedStream parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error << " at " << parsed.error_offset;
  ASSERT_EQ(parsed.records.size(), 39u);
  // Every other record arrived whole with its own values and times.
  for (const reader::Record& r : parsed.records) {
    EXPECT_EQ(r.fields[0].numbers[0], static_cast<double>(r.time_ns));
  }
}

TEST_F(StreamTest, LongRecordNeverLeavesHalfARecordBehind) {
  static constexpr CustomFieldDefine kFields[] = {{'R', "count"}, {'B', "bytes"}};
  constexpr CustomTypeDefine kType = {"bytes", kFields, 2};
  uint8_t data[255];
  // The count for the 254 bytes that follow; together they reach the 255-byte limit.
  data[0] = 254;
  for (int i = 1; i < 255; ++i) data[i] = static_cast<uint8_t>(i);
  const float xyz[3] = {};
  // A 262-byte record behind 230 or more buffered bytes spans three packets;
  // refuse the first or the second packet it needs.
  for (size_t refused : {0u, 1u}) {
    SCOPED_TRACE(refused);
    dls_.entries.clear();
    Start(0);
    const LogId accel = stream_.DefineType(0, &kAccelType, 0).id;
    const LogId bytes = stream_.DefineType(0, &kType, 0).id;
    // Definitions bring the buffer to 134 bytes. Steps of 19 reach 229, just below the window,
    // then wrap to 2 and land on 230, where 230 + 262 = 492 is the smallest sum that makes LogBuff
    // push the buffer out first.
    while (stream_.buffered() < 230 || stream_.buffered() > 245) {
      ASSERT_EQ(stream_.LogBlob(0, accel, xyz, sizeof(xyz)), vud::kErrNone);
    }
    // With 0 the early push fails before any byte of the record is copied. With 1 that push
    // succeeds and the packet holding the record's start is refused, so the rollback has to empty
    // the buffer again.
    dls_.refuse_calls = {dls_.calls() + refused};
    EXPECT_NE(stream_.LogBlob(1, bytes, data, sizeof(data)), vud::kErrNone);
    ASSERT_EQ(stream_.LogBlob(2, bytes, data, sizeof(data)), vud::kErrNone);
    ASSERT_EQ(stream_.LogStopSession(3), vud::kErrNone);
    stream_.Reset();
    const reader::ParsedStream parsed = Read();
    ASSERT_TRUE(parsed.ok()) << parsed.error << " at " << parsed.error_offset;
    const auto records = parsed.RecordsOf("bytes");
    // Only the record at time 2 may appear; the refused one at time 1 must leave no trace.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->time_ns, 2u);
    EXPECT_EQ(records[0]->fields[1].numbers.size(), 254u);
    ASSERT_FALSE(parsed.events.empty());
    EXPECT_EQ(parsed.events.back().type, 1);
  }
}

TEST_F(StreamTest, RecordsOver255BytesAreRefused) {
  Start(0);
  std::vector<uint8_t> data(256);
  EXPECT_EQ(stream_.LogBlob(0, 1, data.data(), 256), vud::kErrInvalidArg);
  // The refusal comes before LogBuff, so only the session start is in the buffer.
  EXPECT_EQ(stream_.buffered(), kSessionStartSize);
}

TEST_F(StreamTest, FlushReportsARefusedPacket) {
  Start(0);
  dls_.refuse_calls.insert(dls_.calls());
  // A session is open, so this error comes from the debug log's status and not from the started_
  // check.
  EXPECT_EQ(stream_.Flush(), vud::kErrUnavailable);
  EXPECT_EQ(stream_.buffered(), kSessionStartSize);  // kept for the next try
  EXPECT_EQ(stream_.Flush(), vud::kErrNone);
  EXPECT_EQ(stream_.buffered(), 0u);
}

TEST_F(StreamTest, ConcurrentDefinitionsGetDistinctIds) {
  Start(0);
  // Two threads make 200 types, within the 223 ids available.
  constexpr int kPerThread = 100;
  std::vector<LogId> a, b;
  auto define = [&](std::vector<LogId>* out) {
    for (int i = 0; i < kPerThread; ++i) out->push_back(stream_.DefineType(0, &kAccelType, 0).id);
  };
  std::thread ta(define, &a), tb(define, &b);
  ta.join();
  tb.join();
  // One slot for each value a LogId can take. The checks run after both joins, so the vectors need
  // no lock.
  std::vector<bool> seen(256, false);
  for (const auto* ids : {&a, &b}) {
    for (LogId id : *ids) {
      ASSERT_NE(id, kInvalidLogId);
      EXPECT_FALSE(seen[id]) << static_cast<int>(id);
      seen[id] = true;
    }
  }
  ASSERT_EQ(stream_.Flush(), vud::kErrNone);
  const reader::ParsedStream parsed = Read();
  ASSERT_TRUE(parsed.ok()) << parsed.error;
  // Every type must parse although two threads wrote them, which relies on DefineType keeping its
  // records together.
  EXPECT_EQ(parsed.types.size(), 2u * kPerThread);
}

}  // namespace
}  // namespace vek::sensors::rdl
