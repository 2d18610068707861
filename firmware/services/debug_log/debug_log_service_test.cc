// The debug log: record framing, tag statistics, the pauses of long writes,
// and records going out on the "debuglog_dl" data link to a scripted
// application-processor end.

#include "vek/mf_services/debug_log/debug_log_service.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "freertos_host.h"
#include "freertos_test_port.h"
#include "idle_timer.h"
#include "link_doubles.h"
#include "pw_log/host_sink.h"
#include "pw_thread/thread.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service_registry.h"
#include "vek/shared/data_link/links.h"

using vek::shared::data_link::kLogPacketBytes;

namespace vek::mf_services::debug_log {
namespace {

using Bytes = std::vector<uint8_t>;
using LogTag = DebugLogServiceInterface::LogTag;

// The service the registry answers for the debug log in this test.
DebugLogService* g_registered = nullptr;

// Keeps what each enqueue call was given, as one block of bytes.
class RecordingSender : public ap::BufferedApSenderInterface {
 public:
  void DoEnqueue(std::initializer_list<Record> records) override {
    Bytes joined;
    for (const Record& record : records) {
      const auto* bytes = static_cast<const uint8_t*>(record.data);
      joined.insert(joined.end(), bytes, bytes + record.size);
    }
    std::lock_guard lock(mutex_);
    enqueued_.push_back(std::move(joined));
  }
  void DoRequestFlush() override { ++flushes; }

  std::vector<Bytes> enqueued() {
    std::lock_guard lock(mutex_);
    return enqueued_;
  }
  int flushes = 0;

 private:
  std::mutex mutex_;
  std::vector<Bytes> enqueued_;
};

Bytes Data(size_t size, int seed = 0) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed * 31 + i);
  return bytes;
}

// The record that carries `data` under `tag`.
Bytes RecordOf(uint16_t tag, const uint8_t* data, size_t size) {
  Bytes record = {static_cast<uint8_t>(tag),        static_cast<uint8_t>(tag >> 8),
                  static_cast<uint8_t>(size),       static_cast<uint8_t>(size >> 8),
                  static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
  record.insert(record.end(), data, data + size);
  return record;
}

class DebugLogServiceTest : public ::testing::Test {
 protected:
  DebugLogServiceTest() { g_registered = &service_; }
  ~DebugLogServiceTest() override { g_registered = nullptr; }

  RecordingSender sender_;
  pw::metric::Group group_{"dls"};
  pw::metric::TypedMetric<uint32_t> ppg_found_data_{"ppg_found_data", 0u, group_};
  const std::array<DebugLogService::TagStatistic, 1> statistics_{{{10, &ppg_found_data_}}};
  DebugLogService service_{DebugLogService::kServiceId, "DebugLog", sender_, statistics_};
};

TEST_F(DebugLogServiceTest, LongWritesAreCutIntoWholeRecordsOfAtMost246Bytes) {
  EXPECT_EQ(service_.MaxMessageSizeBytes(), 246u);
  const Bytes data = Data(500);
  ASSERT_EQ(WriteToDbgLog(LogTag::kCrashSnapshot, data.data(), data.size()), pw::OkStatus());
  const std::vector<Bytes> records = sender_.enqueued();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], RecordOf(7, data.data(), 246));
  EXPECT_EQ(records[1], RecordOf(7, data.data() + 246, 246));
  EXPECT_EQ(records[2], RecordOf(7, data.data() + 492, 8));
  EXPECT_EQ(records[0].size(), ap::BufferedApSenderInterface::kMaxPacketSizeBytes);

  // Nothing to write is no record; flushing reaches the buffered sender.
  ASSERT_EQ(WriteToDbgLog(LogTag::kCrashSnapshot, nullptr, 0), pw::OkStatus());
  EXPECT_EQ(sender_.enqueued().size(), 3u);
  FlushDbgLog();
  EXPECT_EQ(sender_.flushes, 1);
}

TEST_F(DebugLogServiceTest, OversizedOrMissingDataIsRefusedAndCountsNothing) {
  const Bytes data = Data(247);
  EXPECT_EQ(service_.Log(LogTag::kPpgFoundationData, data.data(), 247),
            pw::Status::FailedPrecondition());
  EXPECT_EQ(service_.Log(LogTag::kPpgFoundationData, nullptr, 4), pw::Status::InvalidArgument());
  EXPECT_EQ(WriteToDbgLog(LogTag::kPpgFoundationData, nullptr, 4), pw::Status::InvalidArgument());
  EXPECT_EQ(ppg_found_data_.value(), 0u);
  EXPECT_TRUE(sender_.enqueued().empty());
}

TEST_F(DebugLogServiceTest, OnlyTheTagsWithAStatisticAddTheirBytesToIt) {
  const Bytes data = Data(20);
  ASSERT_EQ(service_.Log(LogTag::kPpgFoundationData, data.data(), 20), pw::OkStatus());
  EXPECT_EQ(ppg_found_data_.value(), 20u);
  ASSERT_EQ(service_.Log(LogTag::kAudioSamples, data.data(), 20), pw::OkStatus());
  ASSERT_EQ(service_.Log(static_cast<LogTag>(0x10A), data.data(), 20), pw::OkStatus());
  EXPECT_EQ(ppg_found_data_.value(), 20u);
  const std::vector<Bytes> records = sender_.enqueued();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2], RecordOf(0x10A, data.data(), 20)) << "the tag is little-endian";
}

// A long write pauses 200 ms (200 kernel ticks) after every 200 records, on
// the writer's own thread.
TEST_F(DebugLogServiceTest, AWriteOf450RecordsPausesAfterThe200thAnd400th) {
  freertos::test::ResetPort();
  pw::log_host::ScopedCapture log;
  struct Write {
    Bytes data = Data(450 * 246);
    pw::Status result = pw::Status::Unknown();
  } write;
  auto context = std::make_unique<pw::thread::freertos::StaticContextWithStack<2048>>();
  pw::thread::Thread writer(
      pw::thread::freertos::Options().set_name("writer").set_priority(2).set_static_context(
          *context),
      [w = &write] {
        w->result = WriteToDbgLog(LogTag::kAudioSamples, w->data.data(), w->data.size());
      });
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();

  EXPECT_EQ(sender_.enqueued().size(), 200u);
  EXPECT_EQ(log.Count("Delaying after 200 packets"), 1u);
  freertos::test::TickAndSettle(199);
  EXPECT_EQ(sender_.enqueued().size(), 200u) << "still pausing";
  freertos::test::TickAndSettle(2);
  EXPECT_EQ(sender_.enqueued().size(), 400u);
  EXPECT_EQ(log.Count("Delaying after 200 packets"), 2u);
  freertos::test::TickAndSettle(201);
  EXPECT_EQ(sender_.enqueued().size(), 450u);
  EXPECT_EQ(write.result, pw::OkStatus());
  EXPECT_EQ(log.Count("Delaying after 200 packets"), 2u);
  writer.join();
  scheduler.Stop();
}

// The debug log over its buffered sender and the "debuglog_dl" link
// (message service 18, channel 32), as the firmware composes them.
class DebugLogOverDataLinkTest : public ::testing::Test {
 protected:
  using Packets = std::vector<std::vector<std::byte>>;

  DebugLogOverDataLinkTest() {
    g_registered = &service_;
    router_.Add(worker_);
    router_.Add(sender_);
    router_.Add(service_);
    sender_.Setup();  // opens the link
    service_.Setup();
  }
  ~DebugLogOverDataLinkTest() override {
    router_.PumpWhile([this] { sender_.Teardown(); });
    g_registered = nullptr;
  }

  void Settle() {
    for (int i = 0; i < 20; ++i) {
      router_.Pump();
      peer_.Pump();
    }
  }
  static std::vector<std::byte> Wire(const Bytes& bytes) {
    return std::vector<std::byte>(reinterpret_cast<const std::byte*>(bytes.data()),
                                  reinterpret_cast<const std::byte*>(bytes.data()) + bytes.size());
  }

  pw::log_host::ScopedCapture log_;
  shared::data_link::testing::FakeTransport transport_;
  std::array<shared::data_link::McuPellakDataLinkWorker::Client*, 7> slots_{};
  pellak_data_link::PellakDataLinkWorkerService worker_{slots_};
  shared::data_link::McuPellakDataLinkWithStorage<kLogPacketBytes, 0, 0> link_{
      worker_, transport_, ap::MessageService::kDebugLogDataLink, 32, [] { return uint16_t{100}; }};
  shared::data_link::testing::ScriptedPeer peer_{transport_, 18, 32, 7, 8, kLogPacketBytes};
  shared::data_link::testing::QueueRouter router_;
  ap::test::IdleTimer timer_;
  pw::metric::Group sender_group_{"buffered_ap_sender"};
  pw::InlineQueue<ap::BufferedApSenderInterface::Packet, 16> packets_;
  ap::BufferedApSenderOverDataLink sender_{7,
                                           "BufferedApSenderOverDataLink",
                                           link_,
                                           packets_,
                                           timer_,
                                           chrono::SteadyClock::duration(29491200),
                                           messages::debug_log_sender::kEnqueue,
                                           messages::debug_log_sender::kFlush,
                                           messages::debug_log_sender::kDataLinkEvent,
                                           nullptr,
                                           sender_group_};
  DebugLogService service_{DebugLogService::kServiceId, "DebugLog", sender_, {}};
};

TEST_F(DebugLogOverDataLinkTest, WrittenRecordsReachTheApplicationProcessorWholeAndInOrder) {
  ASSERT_TRUE(peer_.Handshake());
  Settle();
  ASSERT_TRUE(sender_.link_open());

  const Bytes snapshot = Data(500, 1);
  const uint8_t status = 0;
  ASSERT_EQ(WriteToDbgLog(LogTag::kCrashSnapshot, snapshot.data(), snapshot.size()),
            pw::OkStatus());
  ASSERT_EQ(WriteToDbgLog(LogTag::kCrashSnapshotStatus, &status, 1), pw::OkStatus());
  router_.Pump();
  EXPECT_TRUE(peer_.packets().empty()) << "held until a flush";
  FlushDbgLog();
  Settle();

  // Whole records only: the 8-byte tail and the status byte share a packet.
  Bytes tail = RecordOf(7, snapshot.data() + 492, 8);
  const Bytes status_record = RecordOf(8, &status, 1);
  tail.insert(tail.end(), status_record.begin(), status_record.end());
  const Packets expected = {Wire(RecordOf(7, snapshot.data(), 246)),
                            Wire(RecordOf(7, snapshot.data() + 246, 246)), Wire(tail)};
  EXPECT_EQ(peer_.packets(), expected);
  EXPECT_EQ(sender_.queued_packets(), 0u);
}

}  // namespace
}  // namespace vek::mf_services::debug_log

namespace vek::tasks {

msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  if (id != GloballyAvailableServiceId::kDebugLog ||
      mf_services::debug_log::g_registered == nullptr) {
    ADD_FAILURE() << "unexpected service " << static_cast<int>(id);
    std::abort();
  }
  return *mf_services::debug_log::g_registered;
}

}  // namespace vek::tasks
