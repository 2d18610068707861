// The sample road's statistics tables as the application processor reads
// and resets them through the statistics server, and the sensor manager's
// lifecycle: tables, event types, the sampling worker, sensors leaving.

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vek/stats/stat_variable.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_local_sensor_client.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_sample_fifo.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_mgr.h"
#include "vud/vud_server.h"
#include "vud/vud_stat_server.h"
#include "vud/vud_work.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::kMs;
using testing::LocalSink;
using testing::StartParams;
using testing::TestAccel;

// One table as the statistics server sent it.
struct Table {
  // Starts as an error, so a Table that was never filled cannot pass for a successful read.
  VudErr err = kErrUnknown;
  std::vector<std::string> cols;
  std::vector<uint32_t> types;
  std::vector<std::vector<std::vector<uint8_t>>> rows;  // row, column, raw bytes

  // The scan for the terminator is bounded by the cell's size, so a name that fills its cell
  // without a NUL is still read within it, and padding after a NUL is dropped: "VSC" in an 8-byte
  // cell comes back as three characters. A row or column out of range throws from at().
  std::string Str(size_t row, size_t col) const {
    const auto& v = rows.at(row).at(col);
    return std::string(reinterpret_cast<const char*>(v.data()),
                       strnlen(reinterpret_cast<const char*>(v.data()), v.size()));
  }
  // T must be exactly as wide as the column. A mismatch is recorded as a failure under the
  // column's name, and the copy is cut to the smaller size so it stays inside both the cell and x.
  // The bytes go through memcpy because the vector promises no alignment or type for T.
  template <typename T>
  T Val(size_t row, size_t col) const {
    const auto& v = rows.at(row).at(col);
    EXPECT_EQ(v.size(), sizeof(T)) << cols.at(col);
    T x{};
    std::memcpy(&x, v.data(), std::min(v.size(), sizeof(T)));
    return x;
  }
  // The row whose first (name) column is `name`; -1 when absent.
  int Find(const std::string& name) const {
    // The first match wins. Callers keep the index and use it on later reads of the same table,
    // which relies on the rows staying in the same order within a test.
    for (size_t i = 0; i < rows.size(); ++i) {
      if (Str(i, 0) == name) return static_cast<int>(i);
    }
    return -1;
  }
};

// Adds the statistics server to the sensor fixture. Read and Reset each build a request and pass
// it to StatRequest, which sends it over the fixture's transport, so the tests see a table as raw
// bytes that have been through the message encoding and not as the live counters.
class SampleRoadStatsTest : public testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(VudStatMgr::InitServer(), kErrNone);
    reffed_ptr<VudServer> server;
    // Requests are addressed by handle, so the server is looked up once by its UUID and the handle
    // is kept. The local reference ends with SetUp.
    ASSERT_EQ(VudServerMgr::FindServer(&kVudStatServerUuid, &server), kErrNone);
    stat_handle_ = server->handle();
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the statistics server goes before the base fixture
    // it was started on.
    VudStatMgr::DeinitServer();
    SensorFixture::TearDown();
  }

  // One synchronous round trip: deliver, let the work settle, collect. Exactly one response is
  // expected. With none, the expectation fails and a default response is returned, so the front
  // element of an empty list is not touched.
  testing::ApTransport::Resp StatRequest(int32_t type,
                                         const flatbuffers::FlatBufferBuilder& payload) {
    // Incremented before use, so each request carries an id different from the one before it.
    const int32_t id = ++next_req_id_;
    ap_->Deliver(type, stat_handle_, id, payload);
    Settle();
    auto responses = ap_->TakeResponses();
    EXPECT_EQ(responses.size(), 1u);
    if (responses.empty()) return {};
    return responses[0];
  }

  Table Read(const char* name) {
    flatbuffers::FlatBufferBuilder fbb;
    // The name travels with its terminating NUL, hence the extra byte: "sensor_stat" is sent as 12
    // bytes.
    auto n = fbb.CreateVector(reinterpret_cast<const uint8_t*>(name), std::strlen(name) + 1);
    fbb.Finish(CreateVudMsgStatGetRowsReq(fbb, n, false, 0, 0));
    auto resp = StatRequest(kVudReqStatGetRows, fbb);
    Table t;
    t.err = resp.err;
    // An error response is not decoded. The caller gets the error code with no columns and no
    // rows, so a test has to check err or the row count before it indexes a cell.
    if (resp.err != kErrNone) return t;
    EXPECT_EQ(resp.type, kVudReqStatGetRows);
    const VudMsgStatGetRowsResp* r = nullptr;
    EXPECT_EQ(VudMsgGet(resp.data.data(), resp.data.size(), &r), kErrNone);
    // EXPECT does not end the function, so a response that failed to decode has to be caught here
    // before its lists are followed.
    if (r == nullptr) return t;
    for (const auto* c : *r->col_list()) {
      // Built from a plain pointer, so the name ends at the first NUL in the sent bytes.
      t.cols.emplace_back(reinterpret_cast<const char*>(c->name()->data()));
      t.types.push_back(static_cast<uint32_t>(c->type()));
    }
    for (const auto* row : *r->row_list()) {
      std::vector<std::vector<uint8_t>> vals;
      // The cells are copied out because the decoded message points into resp, which is gone when
      // Read returns.
      for (const auto* v : *row->val_list()) vals.emplace_back(v->val()->begin(), v->val()->end());
      t.rows.push_back(std::move(vals));
    }
    // The server's own total must match the rows received: the whole table came in one response,
    // so a missing row really is missing from the table.
    EXPECT_EQ(static_cast<size_t>(r->total_row_count()), t.rows.size());
    return t;
  }

  // Nothing is returned. The response's error and type are checked here, and the caller reads the
  // table or the live counters to see what the reset did.
  void Reset(const char* name) {
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(CreateVudMsgStatReq(
        fbb, fbb.CreateVector(reinterpret_cast<const uint8_t*>(name), std::strlen(name) + 1)));
    auto resp = StatRequest(kVudReqStatReset, fbb);
    EXPECT_EQ(resp.err, kErrNone) << name;
    EXPECT_EQ(resp.type, kVudReqStatReset) << name;
  }

  uint32_t stat_handle_ = 0;
};

using ColumnList = std::vector<std::pair<std::string, uint32_t>>;

// Checks order as well as names and types, because the tests address cells by column number. The
// ASSERT leaves only this helper, so after a size mismatch the calling test carries on with the
// failure recorded.
void ExpectColumns(const Table& t, const ColumnList& want) {
  ASSERT_EQ(t.cols.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(t.cols[i], want[i].first);
    EXPECT_EQ(t.types[i], want[i].second) << want[i].first;
  }
}

// Follows seven samples through the FIFO: held there, handed over by the batch timer, then gone
// with the sampling. The same seven show up as entries missing from the three-value pool.
TEST_F(SampleRoadStatsTest, FifoAndPoolTablesShowTheSensorsFifoAndThePools) {
  StartParams p;
  p.period_ns = 10 * kMs;
  p.latency_ns = 1000 * kMs;  // batched: the samples stay in the FIFO
  p.client_id = 0x10001;
  const uint32_t id = Start(p);
  ASSERT_NE(id, 0u);
  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 7; ++i) {
    // Timestamps rise by 1 ms per sample, so all seven span far less than the 1000 ms latency and
    // none is due for delivery yet.
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += kMs, kVudSampleAccuracyHigh), kErrNone);
  }
  Settle();

  Table fifo = Read("sample_fifo_stat");
  ASSERT_EQ(fifo.err, kErrNone);
  ExpectColumns(fifo, {{"sensor_name", kVudStatTypeString},
                       {"head_index", kVudStatTypeU64},
                       {"tail_index", kVudStatTypeU64},
                       {"reserve_free", kVudStatTypeU64},
                       {"batch_timer_count", kVudStatTypeU64}});
  ASSERT_EQ(fifo.rows.size(), 1u);
  EXPECT_EQ(fifo.Str(0, 0), "accel");
  // Head 0 and tail 7 mean seven samples written and none consumed.
  EXPECT_EQ(fifo.Val<uint64_t>(0, 1), 0u);
  EXPECT_EQ(fifo.Val<uint64_t>(0, 2), 7u);

  Table pools = Read("sample_pool_stat");
  ASSERT_EQ(pools.err, kErrNone);
  ExpectColumns(pools, {{"data_count", kVudStatTypeU32},
                        {"entry_size", kVudStatTypeU32},
                        {"capacity", kVudStatTypeU32},
                        {"free", kVudStatTypeU32},
                        {"mem_size", kVudStatTypeU32}});
  // The seven samples still in the FIFO each occupy an entry of the three-value pool, so 2993 of
  // 3000 are free there while the other two pools are untouched. The memory size is capacity times
  // entry size: 24 * 3000 = 72000, 64 * 100 = 6400, 376 * 50 = 18800.
  struct {
    uint32_t data_count, entry_size, capacity, free, mem_size;
  } const want[] = {
      {3, 24, 3000, 3000 - 7, 72000}, {12, 64, 100, 100, 6400}, {90, 376, 50, 50, 18800}};
  ASSERT_EQ(pools.rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pools.Val<uint32_t>(i, 0), want[i].data_count);
    // Entries hold a link pointer: the sizes are the firmware's with 32-bit
    // pointers, larger on a 64-bit host.
    const uint32_t entry_size = pools.Val<uint32_t>(i, 1);
    if (sizeof(void*) == 4) {
      EXPECT_EQ(entry_size, want[i].entry_size);
    } else {
      EXPECT_EQ(entry_size, VudSampleEventFifoEntry::SizeFor(want[i].data_count));
    }
    EXPECT_EQ(pools.Val<uint32_t>(i, 2), want[i].capacity);
    EXPECT_EQ(pools.Val<uint32_t>(i, 3), want[i].free);
    // Computed from the entry size the table reported, so the check holds for either pointer
    // width.
    EXPECT_EQ(pools.Val<uint32_t>(i, 4), want[i].capacity * entry_size);
  }

  // With the producer quiet, the batch timer hands the batch over; a reset
  // clears the counters and keeps the name and the positions.
  sensor_->StopSampling();
  // 1100 ms is past the 1000 ms latency asked for, so the batch timer is due within this step.
  AdvanceMs(1100);
  fifo = Read("sample_fifo_stat");
  ASSERT_EQ(fifo.rows.size(), 1u);
  EXPECT_GE(fifo.Val<uint64_t>(0, 4), 1u);
  // The head has caught up with the tail at 7, so the FIFO is empty again.
  EXPECT_EQ(fifo.Val<uint64_t>(0, 1), 7u);
  const uint64_t tail = fifo.Val<uint64_t>(0, 2);
  EXPECT_EQ(tail, 7u);
  Reset("sample_fifo_stat");
  Reset("sample_pool_stat");
  // Read from the FIFO itself and not through the server, which shows that the reset reached the
  // live counters and not just a copy.
  EXPECT_EQ(sensor_->fifo()->stat().batch_timer_count.load(), 0u);
  EXPECT_STREQ(sensor_->fifo()->stat().sensor_name, "accel");
  EXPECT_EQ(sensor_->fifo()->stat().tail_index.load(), tail);
  EXPECT_EQ(Read("sample_pool_stat").Val<uint32_t>(0, 2), 3000u);

  // The FIFO goes with its sampling, and its row with it.
  ASSERT_EQ(Stop(id), kErrNone);
  ASSERT_EQ(sensor_->fifo(), nullptr);
  fifo = Read("sample_fifo_stat");
  // A table without rows is still a successful read. An error here would mean the table itself had
  // gone.
  EXPECT_EQ(fifo.err, kErrNone);
  EXPECT_TRUE(fifo.rows.empty());
}

// Ten samples go to a channel whose deliveries wait on a worker that the test runs by hand, so the
// moment of the pause, its length and the moment of the resume are all fixed by the test.
TEST_F(SampleRoadStatsTest, LocalChannelTableCountsPacketsAndPauses) {
  // A firmware client of family 2 (pause at 9 outstanding, resume at 2)
  // whose deliveries run only when the test says so.
  LocalSink sink;
  reffed_ptr<VudWorkerStatLogger> logger =
      AdoptRef<VudWorkerStatLogger>(new VudDefaultWorkerStatLogger());
  auto held = AdoptRef(new VudQueueWorker(logger));
  ASSERT_EQ(held->Init("held"), kErrNone);
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x20001, {&sink, &LocalSink::OnSamples}, held.get()));
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 10 * kMs;
  RunOnThread([&] { EXPECT_EQ(sub->Start(), kErrNone); });
  VudLocalSampleEventChannel* ch = client->channel();

  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 10; ++i) {
    // Settling after each sample makes it a packet of its own. The ninth brings the outstanding
    // count to 9 and pauses the channel, so the tenth stays behind in the FIFO.
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  ASSERT_TRUE(ch->paused());
  AdvanceTicks(3277);  // paused for 100 ms
  while (held->ProcessHeadWorkItem()) Settle();
  // Each work item that the loop above runs completes one delivery. When the count is down to 2
  // the channel resumes and queues the tenth sample, and the Settle inside the loop lets that item
  // arrive before the loop looks for more.
  ASSERT_FALSE(ch->paused());

  Table local = Read("local_sample_event_channel_stat");
  ASSERT_EQ(local.err, kErrNone);
  ExpectColumns(local, {{"client_name", kVudStatTypeString},
                        {"packet_count", kVudStatTypeU32},
                        {"pause_count", kVudStatTypeU32},
                        {"total_pause_time", kVudStatTypeTicks},
                        {"longest_pause_time", kVudStatTypeTicks}});
  ASSERT_EQ(local.rows.size(), 1u);
  // The name cell has a fixed width of 8 bytes even though the name needs three. Str cuts the rest
  // off.
  EXPECT_EQ(local.rows[0][0].size(), 8u);
  EXPECT_EQ(local.Str(0, 0), "VSC");
  EXPECT_EQ(local.Val<uint32_t>(0, 1), 10u);  // 9 until the pause, then the held rest
  EXPECT_EQ(local.Val<uint32_t>(0, 2), 1u);
  // There was a single pause, so the total and the longest are the same number of ticks.
  EXPECT_EQ(local.Val<uint64_t>(0, 3), 3277u);
  EXPECT_EQ(local.Val<uint64_t>(0, 4), 3277u);

  Reset("local_sample_event_channel_stat");
  local = Read("local_sample_event_channel_stat");
  ASSERT_EQ(local.rows.size(), 1u);
  EXPECT_EQ(local.Str(0, 0), "VSC");
  // Two loops because Val checks the cell's width: columns 1 and 2 are 32-bit counts, 3 and 4 are
  // 64-bit tick values.
  for (size_t col = 1; col < 3; ++col)
    EXPECT_EQ(local.Val<uint32_t>(0, col), 0u) << local.cols[col];
  for (size_t col = 3; col < 5; ++col)
    EXPECT_EQ(local.Val<uint64_t>(0, col), 0u) << local.cols[col];

  // A disconnected client's channel leaves the table.
  RunOnThread([&] { EXPECT_EQ(sub->Stop(), kErrNone); });
  while (held->ProcessHeadWorkItem()) Settle();
  // The order matters: the subscription is stopped and the queued deliveries are run while the
  // client still exists, then the client goes, and the worker is stopped last because the client
  // was given a bare pointer to it.
  client->RemoveSubscription(sub.get());
  client.reset();
  held->Stop();
  Settle();
  local = Read("local_sample_event_channel_stat");
  EXPECT_EQ(local.err, kErrNone);
  EXPECT_TRUE(local.rows.empty());
}

// No sample flows here. The test plays the client's part and reports its own buffering: state 0
// adds one outstanding batch, state 1 takes one away.
TEST_F(SampleRoadStatsTest, BatchesTheClientHoldsInItsOwnWorkKeepTheChannelPaused) {
  // Default flow control: pause at 4 outstanding, resume at 2 or fewer.
  LocalSink sink;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&sink, &LocalSink::OnSamples}));
  // Connected directly, without a subscription, so that no delivery adds to the counts below.
  ASSERT_EQ(client->Connect(), kErrNone);
  VudLocalSampleEventChannel* ch = client->channel();
  ASSERT_EQ(ch->pause_limit(), 4u);

  // The fourth report reaches the limit of 4 and pauses the channel.
  for (int i = 0; i < 4; ++i) client->UpdatePendingSampleProcessWorkState(0);
  EXPECT_EQ(ch->outstanding(), 4u);
  EXPECT_TRUE(ch->paused());
  client->UpdatePendingSampleProcessWorkState(7);  // not a state: nothing happens
  client->UpdatePendingSampleProcessWorkState(1);
  // Three outstanding is below the pause limit but above the resume limit, so the channel stays
  // paused. The gap between the two limits keeps it from flipping on every batch.
  EXPECT_TRUE(ch->paused());
  client->UpdatePendingSampleProcessWorkState(1);
  EXPECT_EQ(ch->outstanding(), 2u);
  EXPECT_FALSE(ch->paused());
  // More frees than buffered batches leave the count at zero rather than
  // wrapping it into a pause that never ends.
  for (int i = 0; i < 3; ++i) client->UpdatePendingSampleProcessWorkState(1);
  // Two were outstanding, so the first two frees bring the count to zero and the third has nothing
  // left to take.
  EXPECT_EQ(ch->outstanding(), 0u);
  client->UpdatePendingSampleProcessWorkState(0);
  // The surplus free is not remembered as a debt either: the next held batch counts as 1, not 0.
  EXPECT_EQ(ch->outstanding(), 1u);
  EXPECT_FALSE(ch->paused());

  Table local = Read("local_sample_event_channel_stat");
  ASSERT_EQ(local.rows.size(), 1u);
  EXPECT_EQ(local.Str(0, 0), "TEST");
  // The reports after the resume never reached 4 again, so the one pause stays the only one.
  EXPECT_EQ(local.Val<uint32_t>(0, 2), 1u);
  client.reset();
  Settle();
}

// A client without a worker that keeps every batch it is handed for later,
// saying so from inside the delivery: the batch being delivered counts as
// outstanding too, so the third one pauses the channel (2 held + 1 held now
// + the one in flight = 4); the next sample waits in the FIFO until a held
// batch is freed, and pauses the channel again when it is delivered and
// held.
TEST_F(SampleRoadStatsTest, ABatchDeliveredAtOnceCountsWhileTheClientHoldsOthers) {
  // Its callback runs inside the channel's delivery and calls back into the client, so the
  // channel's count changes while that delivery is still in progress. The call counter is atomic
  // because the callback may run on another thread than the test that reads it.
  struct Holder {
    LocalSensorClient* client = nullptr;
    std::atomic<int> calls{0};
    static void OnSamples(void* ctx, const VudSensorSampleReport*) {
      auto* h = static_cast<Holder*>(ctx);
      h->calls.fetch_add(1);
      h->client->UpdatePendingSampleProcessWorkState(0);
    }
  } holder;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&holder, &Holder::OnSamples}));
  // The holder is needed to create the client and the client to fill the holder, so the pointer is
  // set here. It has to be in place before the subscription starts, since the callback uses it
  // without a check.
  holder.client = client.get();
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 10 * kMs;
  RunOnThread([&] { EXPECT_EQ(sub->Start(), kErrNone); });
  VudLocalSampleEventChannel* ch = client->channel();
  ASSERT_EQ(ch->pause_limit(), 4u);

  uint64_t time = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  auto feed = [&] {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, time += 10 * kMs, kVudSampleAccuracyHigh),
              kErrNone);
    // Waits until the delivery and the callback inside it are over, so the counts read after a
    // feed no longer include a batch in flight.
    Settle();
  };
  feed();
  feed();
  EXPECT_FALSE(ch->paused());
  // During the second delivery the count peaked at 3 (1 held, 1 held now, 1 in flight), one short
  // of the limit. It drops to 2 when the delivery returns.
  EXPECT_EQ(ch->outstanding(), 2u);
  feed();
  EXPECT_TRUE(ch->paused());
  // The delivery's own share is gone again, but 3 is still above the resume limit of 2, so the
  // pause outlasts the delivery that caused it.
  EXPECT_EQ(ch->outstanding(), 3u);
  EXPECT_EQ(ch->packet_count(), 3u);
  feed();
  EXPECT_EQ(holder.calls.load(), 3);               // held in the FIFO
  client->UpdatePendingSampleProcessWorkState(1);  // 2 held: resumed
  Settle();
  // The free took the count from 3 to 2, which resumed the channel and released the fourth sample.
  // Its delivery repeats the third one's sum, 2 + 1 + 1 = 4, and so pauses the channel again.
  EXPECT_EQ(holder.calls.load(), 4);
  EXPECT_TRUE(ch->paused());
  EXPECT_EQ(ch->outstanding(), 3u);
  EXPECT_EQ(ch->packet_count(), 4u);

  Table local = Read("local_sample_event_channel_stat");
  ASSERT_EQ(local.rows.size(), 1u);
  EXPECT_EQ(local.Val<uint32_t>(0, 1), 4u);  // packets
  // One pause came with the third sample and one with the fourth.
  EXPECT_EQ(local.Val<uint32_t>(0, 2), 2u);  // pauses
  RunOnThread([&] { EXPECT_EQ(sub->Stop(), kErrNone); });
  client->RemoveSubscription(sub.get());
  client.reset();
  Settle();
}

// Uses the pool up and follows it in the table, where column 1 is the block size, 2 the number of
// blocks, 3 the batches served and 4 the failed requests.
TEST_F(SampleRoadStatsTest, BatchPoolHasItsRowInThePoolTable) {
  reffed_ptr<VudStatTable> pools;
  ASSERT_EQ(VudStatMgr::FindTable("mem_pool_stat", &pools), kErrNone);
  Table t = Read("mem_pool_stat");
  ASSERT_EQ(t.err, kErrNone);
  const int row = t.Find("Sample event batch");
  ASSERT_NE(row, -1);
  ASSERT_EQ(t.cols.size(), 5u);
  EXPECT_EQ(t.Val<uint32_t>(row, 1), kVudSampleBatchBlockSize);
  const uint32_t blocks = t.Val<uint32_t>(row, 2);
  ASSERT_GT(blocks, 0u);
  // Batches may have been served before this point, so the count is compared against this starting
  // value and not against zero.
  const uint64_t allocs_before = t.Val<uint64_t>(row, 3);

  // Every block taken, then one more: an error, counted.
  std::vector<VudSampleEventBatchNew*> taken(blocks);
  // An event count of -1 asks for as many events as fit in one block, here with three values each.
  for (auto& b : taken) ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(-1, 3, &b), kErrNone);
  VudSampleEventBatchNew* extra = nullptr;
  EXPECT_EQ(VudSensorMgr::SampleEventBatchAlloc(-1, 3, &extra), kErrNoMem);
  for (auto* b : taken) VudSensorMgr::SampleEventBatchFree(b);
  // The high-water mark stays at every block once they are back, and the
  // statistics variable the debug shell prints follows it when read.
  ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(-1, 3, &extra), kErrNone);
  VudSensorMgr::SampleEventBatchFree(extra);
  EXPECT_EQ(VudSensorMgr::SampleEventBatchPeak(), blocks);
  EXPECT_EQ(VudSensorMgr::SampleEventBatchCapacity(), blocks);
  // The variable is refreshed on request, so this has to come before its text is read.
  vek::stats::StatVars::UpdateLazyStats();
  const vek::stats::StatVariableBase* peak = vek::stats::StatVars::Find("vud_batch_peak");
  ASSERT_NE(peak, nullptr);
  // The text must equal the block count in decimal. A 32-bit count needs at most ten digits and a
  // NUL, so 16 bytes are enough.
  char text[16];
  peak->to_cstring(text, sizeof(text));
  EXPECT_EQ(std::to_string(blocks), text);
  t = Read("mem_pool_stat");
  // Every block once, plus the single batch taken after they came back. The refused request is not
  // counted here but in the error column below.
  EXPECT_EQ(t.Val<uint64_t>(row, 3), allocs_before + blocks + 1);
  EXPECT_EQ(t.Val<uint64_t>(row, 4), 1u);

  // A reset counts again from zero.
  Reset("mem_pool_stat");
  t = Read("mem_pool_stat");
  EXPECT_EQ(t.Val<uint64_t>(row, 3), 0u);
  EXPECT_EQ(t.Val<uint64_t>(row, 4), 0u);
  ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(-1, 3, &extra), kErrNone);
  VudSensorMgr::SampleEventBatchFree(extra);
  t = Read("mem_pool_stat");
  EXPECT_EQ(t.Val<uint64_t>(row, 3), 1u);
}

// A road that takes a batch for each sample keeps one block in its cache
// while it runs: its batches are counted as the pool's allocations, the rest
// of the pool is there for everyone else, and the block comes back when the
// road stops.
TEST_F(SampleRoadStatsTest, ARoadsCachedBlockIsCountedAndComesBackWhenItStops) {
  LocalSink sink;
  std::unique_ptr<LocalSensorClient> client(
      LocalSensorClient::Create(false, 0x80001, {&sink, &LocalSink::OnSamples}));
  auto sub = client->AddSubscription(sensor_->handle(), kVudReportingModeContinuous);
  ASSERT_TRUE(sub);
  sub->period_ns = 10 * kMs;
  RunOnThread([&] { EXPECT_EQ(sub->Start(), kErrNone); });
  const uint32_t blocks = VudSensorMgr::SampleEventBatchCapacity();
  Table t = Read("mem_pool_stat");
  const int row = t.Find("Sample event batch");
  ASSERT_NE(row, -1);
  const uint64_t allocs_before = t.Val<uint64_t>(row, 3);

  constexpr int kSamples = 50;
  uint64_t time = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < kSamples; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, time += 10 * kMs, kVudSampleAccuracyHigh),
              kErrNone);
  }
  Settle();
  EXPECT_EQ(sink.timestamps.size(), static_cast<size_t>(kSamples));
  t = Read("mem_pool_stat");
  // A lower bound, since the pool is shared and other users may have been served in the meantime.
  EXPECT_GE(t.Val<uint64_t>(row, 3), allocs_before + kSamples);

  // Every block but the road's can be taken; the road's is never handed out
  // twice: the road still delivers while the rest is held.
  std::vector<VudSampleEventBatchNew*> taken;
  // The allocation is the loop's condition, so the loop ends at the first refusal, when the pool
  // has nothing left. Each pointer is kept so that the block can be given back.
  for (VudSampleEventBatchNew* b = nullptr;
       VudSensorMgr::SampleEventBatchAlloc(-1, 3, &b) == kErrNone;) {
    taken.push_back(b);
  }
  EXPECT_EQ(taken.size(), blocks - 1);
  // The pool is empty at this point, so this sample can only be delivered in the block that the
  // road kept for itself.
  ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, time += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
  Settle();
  EXPECT_EQ(sink.timestamps.size(), static_cast<size_t>(kSamples + 1));
  for (auto* b : taken) VudSensorMgr::SampleEventBatchFree(b);

  // Stopped, the road gives its block back.
  RunOnThread([&] { EXPECT_EQ(sub->Stop(), kErrNone); });
  Settle();
  // Drops pointers to blocks that were freed above, so that none is freed a second time at the
  // end.
  taken.clear();
  for (VudSampleEventBatchNew* b = nullptr;
       VudSensorMgr::SampleEventBatchAlloc(-1, 3, &b) == kErrNone;) {
    taken.push_back(b);
  }
  // Now the full count, one more than while the road was running: its cached block is back in the
  // pool.
  EXPECT_EQ(taken.size(), blocks);
  for (auto* b : taken) VudSensorMgr::SampleEventBatchFree(b);
  client->RemoveSubscription(sub.get());
  client.reset();
  Settle();
}

TEST_F(SampleRoadStatsTest, ABatchBlockHoldsTheMcusNumberOfThreeAxisSamples) {
  VudSampleEventBatchNew* batch = nullptr;
  ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(-1, 3, &batch), kErrNone);
  if (sizeof(void*) == 4) {
    // The MCU's layout (and the 32-bit build's): (1024 - 20) / 36.
    EXPECT_EQ(VudSampleEventBatchNew::HeaderSize(), 20u);
    EXPECT_EQ(VudSampleEventBatchNew::StrideFor(3), 36u);
    // 1004 / 36 rounds down to 27. The 27 slots take 972 bytes and with the header 992, which
    // leaves 32 bytes, too few for another slot.
    EXPECT_EQ(batch->capacity(), 27u);
  }
  // Every slot and its values lie inside the block, one after the other.
  const auto* block_end = reinterpret_cast<const uint8_t*>(batch) + kVudSampleBatchBlockSize;
  // The last slot is addressed as capacity() - 1 further down. The capacity is unsigned, so zero
  // would wrap to a huge index, and the test has to stop here instead.
  ASSERT_GT(batch->capacity(), 0u);
  for (uint32_t i = 0; i + 1 < batch->capacity(); ++i) {
    // values + 3 is the address just past the third value. It may touch the next slot or leave
    // padding before it, but must not reach into it.
    EXPECT_LE(reinterpret_cast<const uint8_t*>(batch->Get(i)->values + 3),
              reinterpret_cast<const uint8_t*>(batch->Get(i + 1)));
  }
  EXPECT_LE(reinterpret_cast<const uint8_t*>(batch->Get(batch->capacity() - 1)->values + 3),
            block_end);
  VudSensorMgr::SampleEventBatchFree(batch);

  ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(10, 3, &batch), kErrNone);
  // A count given explicitly is the capacity, even where the block has room for more, as in the
  // 32-bit layout with its 27.
  EXPECT_EQ(batch->capacity(), 10u);
  VudSensorMgr::SampleEventBatchFree(batch);
}

// Takes five batches in turn through one cache. Each is expected in the same block, so anything
// left over from the batch before would show.
TEST_F(SampleRoadStatsTest, ACachesKeptBatchComesBackEmptyAndInTheShapeAsked) {
  Table t = Read("mem_pool_stat");
  const int row = t.Find("Sample event batch");
  ASSERT_NE(row, -1);
  const uint64_t allocs_before = t.Val<uint64_t>(row, 3);
  VudSampleBatchCache cache;
  VudSampleEventBatchNew* a = nullptr;
  ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(&cache, 1, 3, &a), kErrNone);
  VudSampleEventNew* ev = a->Get(0);
  const float v[3] = {1, 2, 3};
  // Fills the slot, its timestamp, its accuracy and the batch's count, so that the checks after
  // the next allocation can tell a cleared batch from one handed back as it was.
  ev->CopyDataFrom(v, 3);
  ev->timestamp_ns = 123;
  ev->accuracy = kVudSampleAccuracyHigh;
  a->SetSampleEventCount(1);
  // Freed through the cache, the block is kept there for the next request made with the same
  // cache.
  VudSensorMgr::SampleEventBatchFree(&cache, a);

  // The same shape again: the kept block's batch, emptied as a new one.
  VudSampleEventBatchNew* b = nullptr;
  ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(&cache, 1, 3, &b), kErrNone);
  EXPECT_EQ(b, a);
  EXPECT_EQ(b->count(), 0u);
  ASSERT_EQ(b->capacity(), 1u);
  EXPECT_EQ(b->values_per_event(), 3u);
  ev = b->Get(0);
  // No values are stored although there is room for three: count is what the slot holds, capacity
  // what it can hold.
  EXPECT_EQ(ev->count, 0u);
  EXPECT_EQ(ev->timestamp_ns, 0u);
  EXPECT_EQ(ev->accuracy, kVudSampleAccuracyUnknown);
  EXPECT_EQ(ev->capacity, 3u);
  // The values start right behind the slot's own header, so the pointer must be right for this
  // block after reuse as well.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(ev->values),
            reinterpret_cast<const uint8_t*>(ev) + sizeof(VudSampleEventNew));
  VudSensorMgr::SampleEventBatchFree(&cache, b);

  // Another shape from the same block: built anew, every slot in it.
  struct Shape {
    int32_t events;
    uint32_t values;
  };
  // The list goes to fewer but wider slots, then to as many as fit, then back to the first shape,
  // so each step has to lay the block out anew.
  for (const Shape shape : {Shape{2, 6}, Shape{-1, 3}, Shape{1, 3}}) {
    SCOPED_TRACE(shape.events);
    VudSampleEventBatchNew* c = nullptr;
    ASSERT_EQ(VudSensorMgr::SampleEventBatchAlloc(&cache, shape.events, shape.values, &c),
              kErrNone);
    EXPECT_EQ(c, a);
    EXPECT_EQ(c->values_per_event(), shape.values);
    // An explicit event count is the capacity itself. For -1 it is what remains of the block after
    // the header, divided by the stride and rounded down.
    const uint32_t cap =
        shape.events >= 0 ? static_cast<uint32_t>(shape.events)
                          : static_cast<uint32_t>(
                                (kVudSampleBatchBlockSize - VudSampleEventBatchNew::HeaderSize()) /
                                VudSampleEventBatchNew::StrideFor(shape.values));
    ASSERT_EQ(c->capacity(), cap);
    const auto* end = reinterpret_cast<const uint8_t*>(c) + kVudSampleBatchBlockSize;
    EXPECT_EQ(c->Get(cap - 1)->capacity, shape.values);
    EXPECT_LE(reinterpret_cast<const uint8_t*>(c->Get(cap - 1)->values + shape.values), end);
    VudSensorMgr::SampleEventBatchFree(&cache, c);
  }
  // Each batch served, from the kept block or not, is counted once.
  t = Read("mem_pool_stat");
  // Five in all: a, b and the three shapes.
  EXPECT_EQ(t.Val<uint64_t>(row, 3), allocs_before + 5);
  // The last free left the block in the cache, which is a local variable, so it is released before
  // the cache goes out of scope.
  VudSensorMgr::ReleaseSampleBatchCache(&cache);
}

TEST_F(SampleRoadStatsTest, LatencyTableHasOneRowPerSensorAndResetsItsExtremes) {
  // An unbatched client: every sample goes to the channel as it comes, and
  // the channel records how old it was by then.
  StartParams p;
  p.period_ns = 10 * kMs;
  p.client_id = 0x10001;
  ASSERT_NE(Start(p), 0u);
  AdvanceMs(8);
  // Throws away whatever was sent since the start, so that the batch found further down must come
  // from the sample fed in between.
  TakeDecodedBatches();
  const float v[3] = {1, 2, 3};
  // The sample is stamped 5 ms in the past, which gives it a known minimum age when it reaches the
  // channel.
  ASSERT_EQ(
      sensor_->ProcessSampleEvent(v, 3, VudGetCurrentTimeNs() - 5 * kMs, kVudSampleAccuracyHigh),
      kErrNone);
  Settle();
  ASSERT_FALSE(TakeDecodedBatches().empty());
  VudSampleLatencyStat& lat = sensor_->latency_stat();
  EXPECT_GE(lat.send_channel_ns.load(), static_cast<uint64_t>(5 * kMs));
  // Leaves less than 1 ms for the way from the driver call to the channel.
  EXPECT_LT(lat.send_channel_ns.load(), static_cast<uint64_t>(6 * kMs));
  // Written straight into the live statistics, with different values so that swapped columns would
  // show. The table read below has to pick them up.
  lat.driver_1_ns = 11;
  lat.large_time_delay_count = 3;
  lat.early_timer_fired_count = 4;

  Table t = Read("sample_latency_stat");
  ASSERT_EQ(t.err, kErrNone);
  ExpectColumns(t, {{"name", kVudStatTypeString},
                    {"driver_1_ns", kVudStatTypeU64},
                    {"driver_2_ns", kVudStatTypeU64},
                    {"driver_3_ns", kVudStatTypeU64},
                    {"process_start_ns", kVudStatTypeU64},
                    {"send_channel_ns", kVudStatTypeU64},
                    {"send_client_ns", kVudStatTypeU64},
                    {"sample_time_delay_ns", kVudStatTypeU64},
                    {"large_time_delay_count", kVudStatTypeU64},
                    {"early_timer_fired_count", kVudStatTypeU64}});
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0][0].size(), 32u);
  EXPECT_EQ(t.Str(0, 0), "accel");
  EXPECT_EQ(t.Val<uint64_t>(0, 1), 11u);
  EXPECT_EQ(t.Val<uint64_t>(0, 5), lat.send_channel_ns.load());
  EXPECT_EQ(t.Val<uint64_t>(0, 8), 3u);
  EXPECT_EQ(t.Val<uint64_t>(0, 9), 4u);

  Reset("sample_latency_stat");
  t = Read("sample_latency_stat");
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.Str(0, 0), "accel");
  // Starts at column 1 because column 0 is the name, which survives the reset. The rest are all
  // 64-bit values.
  for (size_t col = 1; col < t.cols.size(); ++col)
    EXPECT_EQ(t.Val<uint64_t>(0, col), 0u) << t.cols[col];
}

// Compares identity, not name. The list holds references to the sensors, and they are dropped when
// the function returns.
bool Listed(VudSensor* sensor) {
  VudVector<reffed_ptr<VudSensor>> list;
  EXPECT_EQ(VudSensorMgr::GetSensorList(&list), kErrNone);
  for (auto& s : list) {
    if (s.get() == sensor) return true;
  }
  return false;
}

// Compares what can be seen of a second sensor before and after its Deinit: the manager's list,
// the server lookup by handle and its rows in two tables. The fixture's own sensor serves as the
// control.
TEST_F(SampleRoadStatsTest, ASensorThatDeinitialisesLeavesTheManager) {
  auto gyro = AdoptRef(new TestAccel());
  gyro->set_name("gyro");
  gyro->set_worker(sensor_worker_);
  ASSERT_EQ(gyro->Init(nullptr), kErrNone);
  ASSERT_EQ(VudSensorMgr::AddSensor(gyro.get()), kErrNone);
  const uint32_t handle = gyro->handle();
  reffed_ptr<VudServer> server;
  ASSERT_EQ(VudServerMgr::FindServer(handle, &server), kErrNone);
  // Gives up the test's extra reference before Deinit. The variable is used again for the lookup
  // that has to fail.
  server = nullptr;
  EXPECT_TRUE(Listed(gyro.get()));
  EXPECT_NE(Read("sensor_stat").Find("gyro"), -1);
  EXPECT_NE(Read("sample_latency_stat").Find("gyro"), -1);

  gyro->Deinit();
  // The local reference keeps the object alive after Deinit, so its address can still be compared
  // with the list.
  EXPECT_FALSE(Listed(gyro.get()));
  EXPECT_EQ(VudServerMgr::FindServer(handle, &server), kErrNotFound);
  EXPECT_EQ(Read("sensor_stat").Find("gyro"), -1);
  EXPECT_EQ(Read("sample_latency_stat").Find("gyro"), -1);
  EXPECT_TRUE(Listed(sensor_.get()));
  gyro->Deinit();  // a second time changes nothing
  EXPECT_TRUE(Listed(sensor_.get()));
}

// The manager on its own: what Init builds and Deinit takes away.
class SensorMgrLifecycleTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
  }
  void TearDown() override {
    // Also runs after a test that has already called Deinit, so a repeated Deinit has to be
    // harmless. It is needed for a test that an ASSERT ended halfway, with the manager still up.
    VudSensorMgr::Deinit();
    Settle();
    VudServerMgr::Deinit();
    VudTestEnv::TearDown();
  }
};

TEST_F(SensorMgrLifecycleTest, InitBuildsEventTypesTablesAndTheAskedWorker) {
  // The worker needs a thread of its own.
  ASSERT_EQ(VudSensorMgr::Init(kVudSensorMgrWithWorker), kErrInvalidArg);
  // The refused Init must leave nothing behind, neither event types nor tables, so that the Init
  // calls below start from a clean state.
  EXPECT_EQ(VudSensorMgr::lid_type(), nullptr);
  reffed_ptr<VudStatTable> none;
  EXPECT_EQ(VudStatMgr::FindTable("sample_latency_stat", &none), kErrNotFound);

  // Running both configurations one after the other also shows that the manager can be initialised
  // again after Deinit.
  for (VudSensorMgrWorkerConfig config : {kVudSensorMgrWithoutWorker, kVudSensorMgrWithWorker}) {
    SCOPED_TRACE(config);
    ASSERT_EQ(
        VudSensorMgr::Init(
            config, config == kVudSensorMgrWithWorker ? NewThreadAttrs("VUD Sampling") : nullptr),
        kErrNone);
    EXPECT_NE(VudSensorMgr::sensor_list_changed_type(), nullptr);
    EXPECT_NE(VudSensorMgr::sampling_config_changed_type(), nullptr);
    EXPECT_NE(VudSensorMgr::charging_state_type(), nullptr);
    EXPECT_NE(VudSensorMgr::lid_type(), nullptr);
    EXPECT_NE(VudSensorMgr::charging_state_type(), VudSensorMgr::lid_type());
    for (const char* name : {"sensor_mgr_stat", "sensor_stat", "sample_latency_stat",
                             "sampling_config", "sample_fifo_stat", "sample_pool_stat"}) {
      reffed_ptr<VudStatTable> table;
      EXPECT_EQ(VudStatMgr::FindTable(name, &table), kErrNone) << name;
    }
    VudWorker* worker = VudSensorMgr::sampling_worker();
    if (config == kVudSensorMgrWithWorker) {
      ASSERT_NE(worker, nullptr);
      // The lambda captures nothing, so it can be passed as a plain function, and the flag reaches
      // it through the argument. It is atomic because the worker's thread sets it. It lives on
      // this stack, so the Settle below has to see the work finished before the scope ends.
      std::atomic<bool> ran{false};
      ASSERT_EQ(worker->Enqueue([](void* arg) { *static_cast<std::atomic<bool>*>(arg) = true; },
                                static_cast<void*>(&ran)),
                kErrNone);
      Settle();
      EXPECT_TRUE(ran);
    } else {
      EXPECT_EQ(worker, nullptr);
    }

    VudSensorMgr::Deinit();
    Settle();
    // The accessors must answer null after Deinit and not return types or a worker from the round
    // before.
    EXPECT_EQ(VudSensorMgr::charging_state_type(), nullptr);
    EXPECT_EQ(VudSensorMgr::lid_type(), nullptr);
    EXPECT_EQ(VudSensorMgr::sensor_list_changed_type(), nullptr);
    EXPECT_EQ(VudSensorMgr::sampling_worker(), nullptr);
    for (const char* name : {"sensor_mgr_stat", "sensor_stat", "sample_latency_stat",
                             "sampling_config", "sample_fifo_stat", "sample_pool_stat"}) {
      reffed_ptr<VudStatTable> table;
      EXPECT_EQ(VudStatMgr::FindTable(name, &table), kErrNotFound) << name;
    }
  }
}

}  // namespace
}  // namespace vud
