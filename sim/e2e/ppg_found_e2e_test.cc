// PPG-foundation collection end to end: the firmware's host image (the
// simulated IMU and AFE4510 on their buses) and the link driver run as two
// processes. An application-processor program forces the front end's
// closed-loop operation (147) and switches "/algo/ppg_foundation"
// "enable_collection" on and off in tidal mode through the registry server
// over "/dev/pellak"; this test, on the application processor's side, reads the
// debug log's data link, joins the tag-10 records between the session's
// tag-13 and tag-14 records back into varint(length), message, ... and
// decodes every PpgFoundBatch message.
//
// The processes run on the wall clock; the waits only bound how long a
// broken system may take to fail.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "debug_log_records.h"
#include "e2e_processes.h"
#include "mcu_supervisord/data_link/persistent_data_link_reader.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pw_protobuf/stream_decoder.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;
using shared::data_link::VekDataLink;

constexpr uint16_t kBatchTag = 10;
constexpr uint16_t kStartTag = 13;
constexpr uint16_t kStopTag = 14;

// PpgFoundBatch's top-level fields.
constexpr uint32_t kAccelField = 2;
constexpr uint32_t kPpgField = 4;
constexpr uint32_t kControllerField = 5;
constexpr uint32_t kStartField = 6;
constexpr uint32_t kMetadataField = 7;

// Every field of `bytes`, nested messages `depth` levels down too; false on
// bytes that do not decode.
bool DecodesWhole(pw::ConstByteSpan bytes, int depth) {
  pw::protobuf::StreamDecoder decoder(bytes);
  pw::Status status;
  while ((status = decoder.Next()).ok()) {
    // Every length-delimited field of the schema is a message.
    const pw::Result<pw::ConstByteSpan> body = decoder.ReadBytes();
    if (depth > 0 && body.ok() && !DecodesWhole(*body, depth - 1)) return false;
  }
  return status.IsOutOfRange();
}

// The top-level field of one message and, for a batch, its sample count.
struct Message {
  uint32_t field = 0;
  size_t samples = 0;
};

Message Summarise(const std::vector<uint8_t>& bytes) {
  Message m;
  pw::protobuf::StreamDecoder top(pw::as_bytes(pw::span(bytes)));
  while (top.Next().ok()) {
    if (*top.FieldNumber() == 1) continue;
    m.field = *top.FieldNumber();
    if (m.field != kAccelField && m.field != kPpgField) continue;
    const uint32_t samples_field = m.field == kPpgField ? 5 : 3;
    auto batch = top.GetNestedDecoder();
    while (batch.ok() && batch->Next().ok()) m.samples += *batch->FieldNumber() == samples_field;
  }
  return m;
}

class PpgFoundE2eTest : public SimulatedWatchTest {};

TEST_F(PpgFoundE2eTest, ApSwitchesACollectionAndDecodesEveryBatchOfTheSession) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForNode("pellak"));
  ASSERT_TRUE(WaitForNode("pellak_debug_log_data_link"));

  DebugLogRecords records;
  auto link = shared::data_link::CreateVekDataLink(VekDataLink::kDebugLogService);
  shared::data_link::PersistentDataLinkReader reader(
      *link, "DebugLogService", [&](pw::ConstByteSpan packet) { records.AddPacket(packet); });
  reader.Open();

  auto run = [&](const char* args) {
    auto [status, output] = RunProgram(VEK_VUD_TOOL, args);
    for (int i = 0; i < 5 && status != 0; ++i)
      std::tie(status, output) = RunProgram(VEK_VUD_TOOL, args);
    return std::make_pair(status, output);
  };
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  auto [status, output] = run("registry-set /afe/0/ops force_operation_id=147");
  ASSERT_EQ(status, 0) << output;
  // Tidal mode: the end of the session asks the debug log to send what it
  // holds (in standard mode it goes with the sender's own flushes).
  std::tie(status, output) = run("registry-set /algo/ppg_foundation mode=1");
  ASSERT_EQ(status, 0) << output;
  std::tie(status, output) = run("registry-set /algo/ppg_foundation enable_collection=1");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(WaitForOutput("Collection started.", 30s)) << Output();
  ASSERT_TRUE(WaitForOutput("Op switch 147", 30s)) << Output();
  std::this_thread::sleep_for(5s);  // batches of a few seconds
  std::tie(status, output) = run("registry-set /algo/ppg_foundation enable_collection=0");
  ASSERT_EQ(status, 0) << output;
  ASSERT_TRUE(records.WaitForTag(kStopTag, 30s)) << Output();
  std::this_thread::sleep_for(1s);
  reader.CloseBlocking();
  EXPECT_FALSE(records.malformed());

  // One session: its id opens and closes it.
  const std::vector<DebugLogRecord> all = records.records();
  std::vector<std::vector<uint8_t>> starts;
  std::vector<std::vector<uint8_t>> stops;
  std::vector<uint8_t> stream;
  bool open = false;
  for (const DebugLogRecord& r : all) {
    if (r.tag == kStartTag) {
      starts.push_back(r.data);
      open = true;
    } else if (r.tag == kStopTag) {
      stops.push_back(r.data);
      open = false;
    } else if (r.tag == kBatchTag) {
      EXPECT_TRUE(open) << "a batch record outside the session";
      EXPECT_LE(r.data.size(), 246u);
      stream.insert(stream.end(), r.data.begin(), r.data.end());
    }
  }
  ASSERT_EQ(starts.size(), 1u);
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_EQ(starts[0], stops[0]);
  EXPECT_EQ(starts[0], (std::vector<uint8_t>{0}));

  // varint(length), message, ... to the end of the stream.
  std::vector<Message> messages;
  for (size_t at = 0; at < stream.size();) {
    uint64_t length = 0;
    const size_t n =
        pw::protobuf::DecodeVarint(pw::as_bytes(pw::span(stream)).subspan(at), &length);
    ASSERT_NE(n, 0u) << "at " << at;
    ASSERT_LE(at + n + length, stream.size()) << "at " << at;
    const std::vector<uint8_t> message(
        stream.begin() + static_cast<std::ptrdiff_t>(at + n),
        stream.begin() + static_cast<std::ptrdiff_t>(at + n + length));
    EXPECT_TRUE(DecodesWhole(pw::as_bytes(pw::span(message)), 3)) << "message at " << at;
    messages.push_back(Summarise(message));
    at += n + length;
  }
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().field, kStartField);
  EXPECT_EQ(messages.back().field, kMetadataField);
  size_t accel_samples = 0;
  size_t ppg_messages = 0;
  size_t controller_messages = 0;
  for (const Message& m : messages) {
    if (m.field == kAccelField) {
      EXPECT_GE(m.samples, 1u);
      EXPECT_LE(m.samples, 40u);
      accel_samples += m.samples;
    }
    if (m.field == kPpgField) {
      EXPECT_LE(m.samples, 30u);
      ++ppg_messages;
    }
    controller_messages += m.field == kControllerField;
  }
  std::printf(
      "%zu messages: %zu accelerometer samples, %zu PPG group messages, %zu LED-current changes\n",
      messages.size(), accel_samples, ppg_messages, controller_messages);
  EXPECT_GT(accel_samples, 0u) << Output();
  // Once every channel of the operation had a controller sample: six group
  // messages per PPG record.
  EXPECT_GT(controller_messages, 0u);
  EXPECT_GT(ppg_messages, 0u);
  EXPECT_EQ(ppg_messages % 6, 0u);
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
