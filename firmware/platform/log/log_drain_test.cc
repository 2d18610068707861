// Drains, trackers and the trace ring.

#define PW_LOG_MODULE_NAME "DRN"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/log.pb.h"
#include "pw_log_string/handler.h"
#include "vek/log/debug_log_thread.h"
#include "vek/log/log.h"
#include "vek/log/log_drain.h"
#include "vek/log/log_entry.h"
#include "vek/log/log_tracker.h"
#include "vek/log/trace.h"
#include "vek/shared/data_link/links.h"
#include "xrb/crash_time_tty.h"

using vek::shared::data_link::kLogPacketBytes;

namespace vek::log {
namespace {

// An entry of `text` (a string log, so tests can read it back).
std::vector<std::byte> Entry(const std::string& text, uint64_t timestamp = 7) {
  // Encoded into a buffer of the largest size, then cut to the bytes used; the encoder writes from
  // the front, so the cut keeps the entry whole.
  std::vector<std::byte> buffer(kMaxLogEntrySize);
  auto entry =
      EncodeLogEntry(buffer, pw::as_bytes(pw::span<const char>(text)), 2, 0, timestamp, "T");
  PW_CHECK(entry.ok());
  buffer.resize(entry->size());
  return buffer;
}

pw::log::LogEntries Parse(pw::ConstByteSpan bytes) {
  pw::log::LogEntries entries;
  // A parse error marks the test as failed, but the function still returns what was read.
  EXPECT_TRUE(entries.ParseFromArray(bytes.data(), static_cast<int>(bytes.size())));
  return entries;
}

class DrainTest : public ::testing::Test {
 protected:
  void SetUp() override { freertos::test::ResetPort(); }

  // Kept small so that a test can overrun it with a hundred short entries.
  std::byte ring_[1024];
  pw::multisink::MultiSink sink_{ring_};
  std::byte entry_buffer_[kMaxLogEntrySize];
  std::vector<std::vector<std::byte>> sent_;
  bool deliver_ = true;
  // Copies each message, because the tests reuse their pack buffers, and answers with deliver_, so
  // a test can make delivery fail.
  LogDrain drain_{entry_buffer_, [this](pw::ConstByteSpan message) {
                    sent_.emplace_back(message.begin(), message.end());
                    return deliver_;
                  }};
};

TEST_F(DrainTest, PacksEntriesWithSequenceIdsAndWaitsWithWhatDoesNotFit) {
  sink_.AttachDrain(drain_.drain());
  for (int i = 0; i < 5; ++i) sink_.HandleEntry(Entry("entry number " + std::to_string(i)));
  // Room for two entries (21 bytes each) and their framing.
  std::byte pack[70];
  size_t entries = 0, bytes = 0;
  // By field, each entry takes 16 bytes of message, 2 of line level, 2 of timestamp and 3 of
  // module; a key and a length bring that to 25. Two use 50 of the 70 bytes, and the third does
  // not fit in the remaining 20, so the call returns true.
  EXPECT_TRUE(drain_.PackAndOptionallyHandleAvailableLogs(pack, entries, bytes));
  EXPECT_EQ(entries, 2u);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(bytes, sent_[0].size());
  pw::log::LogEntries first = Parse(pw::ConstByteSpan(sent_[0]));
  ASSERT_EQ(first.entries_size(), 2);
  EXPECT_EQ(first.entries(1).message(), "entry number 1");
  EXPECT_EQ(first.first_entry_sequence_id(), 0u);

  std::byte big[512];
  // The entry that was left over is still in the sink, so this call packs entries 2, 3 and 4 and
  // finds the sink empty.
  EXPECT_FALSE(drain_.PackAndOptionallyHandleAvailableLogs(big, entries, bytes));
  EXPECT_EQ(entries, 3u);
  pw::log::LogEntries second = Parse(pw::ConstByteSpan(sent_[1]));
  EXPECT_EQ(second.first_entry_sequence_id(), 2u);
  EXPECT_EQ(second.entries(2).message(), "entry number 4");
  // Nothing left: nothing sent.
  EXPECT_FALSE(drain_.PackAndOptionallyHandleAvailableLogs(big, entries, bytes));
  // With no entry to pack the handler is not called at all, not even with an empty message.
  EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(DrainTest, DropRecordsTellWhatWasLost) {
  sink_.AttachDrain(drain_.drain());
  // Far more than the ring holds: the drain falls behind.
  for (int i = 0; i < 100; ++i) sink_.HandleEntry(Entry("old entry " + std::to_string(i), 100 + i));
  std::byte pack[kLogPacketBytes];
  size_t entries = 0, bytes = 0;
  size_t total = 0;
  bool pending = drain_.PackAndOptionallyHandleAvailableLogs(pack, entries, bytes);
  total += entries;
  pw::log::LogEntries message = Parse(pw::ConstByteSpan(sent_.front()));
  ASSERT_GE(message.entries_size(), 2);
  const pw::log::LogEntry& drop = message.entries(0);
  EXPECT_EQ(drop.message(), "slow drain");
  // The newest entries encode to 22 bytes each, so at most 46 of them fit in the 1024-byte ring
  // and at least 54 of the 100 are lost.
  EXPECT_GT(drop.dropped(), 50u);
  // The record carries the time of the entry that follows it.
  EXPECT_EQ(drop.timestamp(), message.entries(1).timestamp());
  // The lost entries are the oldest, numbers 0 to dropped - 1, so the first survivor's number
  // equals the drop count.
  EXPECT_EQ(message.entries(1).message(), "old entry " + std::to_string(drop.dropped()));
  while (pending) {
    pending = drain_.PackAndOptionallyHandleAvailableLogs(pack, entries, bytes);
    total += entries;
  }
  // Every entry is either delivered or counted (the record is one entry).
  EXPECT_EQ(drop.dropped() + total - 1, 100u);

  // A message the handler could not deliver is reported as an egress error.
  deliver_ = false;
  sink_.HandleEntry(Entry("undelivered"));
  drain_.PackAndOptionallyHandleAvailableLogs(pack, entries, bytes);
  // The entry was popped before the handler refused it, so it is lost for good and only counted.
  EXPECT_EQ(drain_.failed_entries(), 1u);
  deliver_ = true;
  // A drop record is written only when there is an entry to pack, so the egress error waits for
  // this one.
  sink_.HandleEntry(Entry("next"));
  drain_.PackAndOptionallyHandleAvailableLogs(pack, entries, bytes);
  message = Parse(pw::ConstByteSpan(sent_.back()));
  ASSERT_EQ(message.entries_size(), 2);
  EXPECT_EQ(message.entries(0).message(), "egress error");
  EXPECT_EQ(message.entries(0).dropped(), 1u);
  EXPECT_EQ(message.entries(1).message(), "next");
}

TEST_F(DrainTest, AnEntryNoMessageCanHoldIsDroppedNotWaitedFor) {
  sink_.AttachDrain(drain_.drain());
  sink_.HandleEntry(Entry(std::string(150, 'x')));  // 160 bytes + framing > 100
  sink_.HandleEntry(Entry("small"));
  std::byte pack[100];
  size_t entries = 0, bytes = 0;
  // One call does it all: the large entry is popped and counted, the loop goes on, and the small
  // entry follows the drop record. False means that nothing is left behind.
  EXPECT_FALSE(drain_.PackAndOptionallyHandleAvailableLogs(pack, entries, bytes));
  ASSERT_EQ(sent_.size(), 1u);
  pw::log::LogEntries message = Parse(pw::ConstByteSpan(sent_[0]));
  ASSERT_EQ(message.entries_size(), 2);
  EXPECT_EQ(message.entries(0).message(), "stack log buffer too small");
  EXPECT_EQ(message.entries(0).dropped(), 1u);
  EXPECT_EQ(message.entries(1).message(), "small");
}

// A data link with a session and the log links' transmit size; records the
// packets written.
class FakeLink : public shared::data_link::DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    // No value stands for no session, which is how the drain learns that it cannot send.
    return connected ? std::optional<uint32_t>(kLogPacketBytes) : std::nullopt;
  }
  size_t max_receive_packet_size_bytes() const override { return 0; }
  void Open(Client&) override {}
  void Close() override {}
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    // Requests larger than the one backing region are refused, as are those without a session.
    if (!connected || size > storage_.size()) return std::nullopt;
    auto chunk = tracker_.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    // The buffer is left untouched here, so it stays with the caller, whose destructor gives the
    // chunk back to the tracker.
    if (!write_ok) return pw::Status::Unavailable();
    auto span = buffer.ContiguousSpan();
    packets.emplace_back(span->begin(), span->end());
    // The tracker lends its region to one holder at a time; without this release the next
    // GetWriteBuffer would return nothing.
    buffer.Release();
    return pw::OkStatus();
  }
  pw::Status Read(pw::ByteSpan) override { return pw::Status::Unavailable(); }

  bool connected = true;
  bool write_ok = true;
  std::vector<std::vector<std::byte>> packets;

 private:
  // Declared before the tracker, which is built on it and must be destroyed first.
  std::array<std::byte, kLogPacketBytes> storage_;
  pw::multibuf::SingleChunkRegionTracker tracker_{storage_};
};

TEST_F(DrainTest, OverDataLinkOnePacketPerMessageThatProtocDecodes) {
  FakeLink link;
  // Shares the fixture's entry buffer with drain_, which works because drain_ is not attached in
  // this test.
  LogDrainOverDataLink over_link(link, entry_buffer_);
  sink_.AttachDrain(over_link.drain());
  using State = LogDrainOverDataLink::LogBufferState;
  size_t entries = 0, bytes = 0;
  // A buffer is taken even for an empty sink and then given back unsent, so the link sees no
  // packet.
  EXPECT_EQ(over_link.PackAndOptionallyHandleAvailableLogs(entries, bytes), State::kNothingPending);
  EXPECT_TRUE(link.packets.empty());

  for (int i = 0; i < 3; ++i) sink_.HandleEntry(Entry("to the application processor"));
  // All three entries travel in one packet, and the reported byte count is the size of that
  // packet.
  EXPECT_EQ(over_link.PackAndOptionallyHandleAvailableLogs(entries, bytes), State::kSent);
  ASSERT_EQ(link.packets.size(), 1u);
  EXPECT_EQ(link.packets[0].size(), bytes);
  EXPECT_LE(bytes, kLogPacketBytes);

  // The packet in the published log-entry fields, as protoc reads it.
  const std::string path = std::string(VEK_TEST_OUTPUT_DIR) + "/logs_packet.pb";
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before protoc opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(link.packets[0].data()),
             static_cast<std::streamsize>(link.packets[0].size()));
  FILE* pipe = popen((std::string(VEK_PROTOC) + " --decode_raw < " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string raw;
  char chunk[1024];
  size_t n;
  while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) raw.append(chunk, n);
  // pclose returns the exit status of the command, so this fails if protoc could not decode the
  // packet.
  EXPECT_EQ(pclose(pipe), 0);
  // Raw decoding shows field numbers instead of names: 1 is the message, 2 the line and level, 4
  // the timestamp and 7 the module. The flags are missing because zero flags are not encoded.
  EXPECT_NE(raw.find("1 {\n  1: \"to the application processor\"\n  2: 2\n  4: 7\n  7: \"T\"\n}"),
            std::string::npos)
      << raw;

  // Many entries: a full packet, the rest pending.
  for (int i = 0; i < 60; ++i)
    sink_.HandleEntry(Entry("more entries to send " + std::to_string(i)));
  EXPECT_EQ(over_link.PackAndOptionallyHandleAvailableLogs(entries, bytes), State::kSentAndPending);
  EXPECT_LE(link.packets.back().size(), kLogPacketBytes);

  link.write_ok = false;
  // Entries are still pending from the previous call, so a message is built and its write fails.
  // The result is the same as for a missing buffer.
  EXPECT_EQ(over_link.PackAndOptionallyHandleAvailableLogs(entries, bytes), State::kNoBuffer);
  link.connected = false;
  // Here the call stops earlier, as the link reports no transmit size and no buffer is requested.
  EXPECT_EQ(over_link.PackAndOptionallyHandleAvailableLogs(entries, bytes), State::kNoBuffer);
}

TEST(LogTrackerTest, MinMaxAverageAndFlushes) {
  pw::metric::Group group("log");
  LogStreamTracker tracker(group);
  const auto metric = [&group](const char* name) -> const pw::metric::Metric* {
    // The group keeps its metrics in a linked list, so the lookup walks it and compares names;
    // nullptr means that no metric has that name.
    for (const pw::metric::Metric* m = group.metrics(); m != nullptr; m = m->next()) {
      if (std::string(m->name()) == name) return m;
    }
    return nullptr;
  };
  // Minimums start at the largest 32-bit value, so the first sample replaces them.
  EXPECT_EQ(metric("packet_size_min")->as_int(), 0xFFFFFFFFu);
  EXPECT_EQ(metric("logs_per_flush_min")->as_int(), 0xFFFFFFFFu);
  EXPECT_EQ(metric("unread_bytes_ap_wake_up_min")->as_int(), 0xFFFFFFFFu);
  // The arguments are the number of logs and then the bytes of one packet.
  tracker.TrackNewLogEntries(4, 100);
  tracker.TrackNewLogEntries(2, 300);
  EXPECT_EQ(metric("log_count")->as_int(), 6u);
  EXPECT_EQ(metric("bytes_sent")->as_int(), 400u);
  EXPECT_EQ(metric("packet_count")->as_int(), 2u);
  EXPECT_EQ(metric("packet_size_min")->as_int(), 100u);
  EXPECT_EQ(metric("packet_size_max")->as_int(), 300u);
  // The average is taken over packets: 400 bytes in 2 packets make 200, and 6 logs in 2 packets
  // make 3.
  EXPECT_FLOAT_EQ(metric("packet_size_avg")->as_float(), 200.0f);
  EXPECT_FLOAT_EQ(metric("logs_per_packet_avg")->as_float(), 3.0f);
  // Ends the first flush, which covers both packets so far: 6 logs and 400 bytes.
  tracker.StopFlushTracking();
  tracker.TrackNewLogEntries(1, 10);
  tracker.StopFlushTracking();
  EXPECT_EQ(metric("flush_count")->as_int(), 2u);
  EXPECT_EQ(metric("logs_per_flush_max")->as_int(), 6u);
  EXPECT_EQ(metric("logs_per_flush_min")->as_int(), 1u);
  // The second flush held 1 log and 10 bytes, so the average is (400 + 10) / 2 = 205.
  EXPECT_FLOAT_EQ(metric("bytes_per_flush_avg")->as_float(), 205.0f);
  tracker.TrackDataLinkDisconnect();
  EXPECT_EQ(metric("disconnect_count")->as_int(), 1u);
}

TEST(ContinuousLogStreamTest, StepsHandTheMultisinkToTheHandler) {
  freertos::test::ResetPort();
  std::byte entry[kMaxLogEntrySize];
  std::byte pack[192];
  std::vector<size_t> sizes;
  // This thread reads the multisink shared by the whole process. Its destructor detaches it at the
  // end of the test, before the local buffers it uses are gone.
  ContinuousLogStreamThread thread({GetMultiSink(), entry, pack, [&](pw::ConstByteSpan m) {
                                      sizes.push_back(m.size());
                                      return true;
                                    }});
  // Attach and Step are called directly, since Run loops forever and would never give control back
  // to the test.
  thread.Attach();
  // Earlier tests may have left entries in the shared sink; draining them first makes the message
  // below the only one counted.
  while (thread.Step()) {
  }
  sizes.clear();
  pw_log_string_HandleMessage(2, 0, "T", "f", 1, "hello");
  EXPECT_FALSE(thread.Step());
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_LE(sizes[0], 192u);
}

TEST(DebugLogThreadTest, EntriesGoToTheUartAsDlogLines) {
  freertos::test::ResetPort();
  am_sim::PowerOnReset();
  xrb::CrashTimeUart uart(0, 115200);
  xrb::CrashTimeTty tty(uart);
  ASSERT_TRUE(tty.Enable().ok());
  // The thread object is a function-local static, and the TTY of the first call is the one its
  // handler writes to.
  ContinuousLogStreamThread& thread = GetDebugLogThread(tty);
  thread.Attach();
  while (thread.Step()) {
  }
  // Output from the draining loop is thrown away, so the text examined below starts with the new
  // message.
  am_sim::ClearUartOutput(0);
  pw_log_string_HandleMessage(2, 0, "T", "f", 1, "over the debug UART");
  EXPECT_FALSE(thread.Step());
  const std::vector<uint8_t> out = am_sim::UartOutput(0);
  const std::string text(out.begin(), out.end());
  // rfind with position 0 can match only at the start, which makes this a prefix test. The payload
  // after the prefix is not compared.
  EXPECT_EQ(text.rfind("\x02{\"type\": \"stream\", \"name\": \"DLOG\", \"data\": \"", 0), 0u)
      << text;
}

// --- Trace ---

uint64_t g_now = 0;
// The trace code takes its clock as a function pointer; this one returns g_now, so a test can set
// the time exactly.
uint64_t Now() { return g_now; }

std::vector<hardware::trace::TraceBlock> Blocks() {
  pw::span<const hardware::trace::TraceBlock> first, second;
  // A wrapped ring is returned as two spans, and joining them in this order gives the blocks from
  // oldest to newest.
  hardware::trace::GetTraceEntriesInCrash(first, second);
  std::vector<hardware::trace::TraceBlock> blocks(first.begin(), first.end());
  blocks.insert(blocks.end(), second.begin(), second.end());
  return blocks;
}

TEST(TraceTest, TimedBlocksExtraArgumentsAndWrapAround) {
  freertos::test::ResetPort();
  hardware::trace::SetTimeSource(&Now);
  VekTraceEnableInternal(false);
  g_now = 600;
  VekTraceEnableInternal(true);
  // Time is measured from the moment of enabling, at 6 counts per microsecond: 2100 - 600 = 1500
  // counts, which is 250 us.
  g_now = 600 + 6 * 250;  // 250 us later
  VekTraceEventInternal(9, 0xAA, 3, 0x11u, 0x22u, 0x33u);
  std::vector<hardware::trace::TraceBlock> blocks = Blocks();
  // One block holds the event, and each further block holds two extra arguments, so three
  // arguments need two more blocks.
  ASSERT_EQ(blocks.size(), 3u);
  // The time sits above the low byte, which holds the 9: 250 * 256 + 9 = 64009.
  EXPECT_EQ(blocks[0].word0, 250u << 8 | 9);
  EXPECT_EQ(blocks[0].word1, 0xAAu);
  EXPECT_EQ(blocks[1].word0, 0x11u << 8);
  EXPECT_EQ(blocks[1].word1, 0x22u);
  EXPECT_EQ(blocks[2].word0, 0x33u << 8);
  // The third argument has no partner, so the second half of its block is zero.
  EXPECT_EQ(blocks[2].word1, 0u);

  // Disabled: nothing recorded; enabled again: an empty ring.
  VekTraceEnableInternal(false);
  VekTraceEventInternal(1, 1, 0);
  // Disabling keeps the recorded blocks readable, which a crash dump depends on; it is enabling
  // that empties the ring.
  EXPECT_EQ(Blocks().size(), 3u);
  VekTraceEnableInternal(true);
  EXPECT_TRUE(Blocks().empty());

  // Full: the oldest blocks go, the rest read oldest first in two pieces.
  for (uint32_t i = 0; i < hardware::trace::kTraceQueueBlocks + 10; ++i) {
    VekTraceEventInternal(4, i, 0);
  }
  pw::span<const hardware::trace::TraceBlock> first, second;
  hardware::trace::GetTraceEntriesInCrash(first, second);
  EXPECT_EQ(first.size() + second.size(), hardware::trace::kTraceQueueBlocks);
  // Ten more blocks than fit were written, so values 0 to 9 were overwritten and 10 is now the
  // oldest.
  EXPECT_EQ(first.front().word1, 10u);
  EXPECT_EQ(second.back().word1, hardware::trace::kTraceQueueBlocks + 9);
  VekTraceEnableInternal(false);
  // Takes the test clock out again, so that tests running later do not read g_now.
  hardware::trace::SetTimeSource(nullptr);
}

}  // namespace
}  // namespace vek::log
