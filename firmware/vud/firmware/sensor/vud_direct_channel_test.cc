// Direct channels: fixed records in a ring of the client's shared region,
// each published by its sequence counter.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_mem.h"
#include "vud/vud_sample_event_channel.h"
#include "vud/vud_small_servers.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using testing::kMs;
using testing::Le32;
using testing::StartParams;

// Keeps every write and the region's bytes.
class RecordingRegion : public VudDirectChannelRegion {
 public:
  explicit RecordingRegion(uint32_t size) : bytes(size) {}
  VudErr Write(uint32_t offset, const void* data, uint32_t size) override {
    std::lock_guard lock(mutex);
    EXPECT_LE(offset + size, bytes.size());
    // The EXPECT above does not stop the function, so this return is what keeps the copy inside
    // bytes.
    if (offset + size > bytes.size()) return kErrOutOfRange;
    writes.push_back({offset, std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                                   static_cast<const uint8_t*>(data) + size)});
    // writes keeps the history and bytes the latest state: once the ring wraps, an overwritten
    // record is found only in writes.
    std::memcpy(&bytes[offset], data, size);
    return kErrNone;
  }
  uint32_t size() const override { return static_cast<uint32_t>(bytes.size()); }

  struct W {
    uint32_t offset;
    std::vector<uint8_t> data;
  };
  // Write and the tests' checks both take it, since records may be written from another thread.
  std::mutex mutex;
  std::vector<uint8_t> bytes;
  std::vector<W> writes;
};

// Borrowed: the reference handed out by MakeRegion owns the object. Use it only while the channel
// is held, as channel_ is until TearDown.
RecordingRegion* g_region = nullptr;

VudErr MakeRegion(uint64_t handle, uint32_t size, VudTransport*,
                  reffed_ptr<VudDirectChannelRegion>* out) {
  EXPECT_EQ(handle, 0xABCDu);
  g_region = new RecordingRegion(size);
  // Takes over the reference a new object starts with; adding one instead would leave the region
  // never freed.
  out->reset(g_region, refcount::kAdoptRef);
  return kErrNone;
}

class DirectChannelTest : public testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    VudSampleEventChannelMgr::SetDirectRegionFactory(&MakeRegion);
  }
  void TearDown() override {
    // The factory setting outlives a single test, so it is put back to the default here.
    VudSampleEventChannelMgr::SetDirectRegionFactory(nullptr);
    // Dropped before the base TearDown, while the channel manager is still up.
    channel_ = nullptr;
    SensorFixture::TearDown();
  }
  // Calls the channel manager directly, with a request that counts as arrived on `from`, so no
  // server or response takes part.
  reffed_ptr<VudDirectSampleEventChannel> Register(testing::ApTransport* from, uint32_t size) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(CreateVudMsgRegSampleChannelReq(fbb, 0xABCD, size));
    auto req = from->MakeReq(kVudReqRegSampleChannel, 2, fbb);
    reffed_ptr<VudSampleEventChannel> ch;
    EXPECT_EQ(VudSampleEventChannelMgr::RegisterChannel(req.get(), &ch), kErrNone);
    // The cast relies on a registration request yielding a direct channel. ch gives up its
    // reference on return, so the result adds its own.
    return reffed_ptr<VudDirectSampleEventChannel>(
        static_cast<VudDirectSampleEventChannel*>(ch.get()), refcount::kAddRef);
  }
  reffed_ptr<VudDirectSampleEventChannel> channel_;
};

TEST_F(DirectChannelTest, RecordsFillTheRingAndWrap) {
  // 1040 bytes hold exactly ten records of 104, so twelve samples fill the ring once and overwrite
  // the first two slots.
  channel_ = Register(ap_.get(), 1040);
  ASSERT_TRUE(channel_);
  StartParams p;
  p.channel_handle = channel_->handle();
  p.direct_token = 7;
  p.direct_sensor_type = 1;
  const uint32_t id = Start(p);
  ASSERT_NE(id, 0u);
  uint64_t t = VudGetCurrentTimeNs();
  for (int i = 0; i < 12; ++i) {
    const float v[3] = {static_cast<float>(i), 0.5f, -1};
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  std::lock_guard lock(g_region->mutex);
  // Each sample makes two writes: the record, then its counter.
  ASSERT_EQ(g_region->writes.size(), 24u);
  // Slot n starts at n * 104. The tenth record ends at 1040, the end of the region, so the
  // eleventh goes back to 0.
  const uint32_t offsets[] = {0, 104, 208, 312, 416, 520, 624, 728, 832, 936, 0, 104};
  for (int i = 0; i < 12; ++i) {
    const auto& record = g_region->writes[2 * i];
    const auto& counter = g_region->writes[2 * i + 1];
    EXPECT_EQ(record.offset, offsets[i]);
    ASSERT_EQ(record.data.size(), 104u);
    // The record opens with four words: its size, the token, the sensor type and the sequence
    // counter. An 8-byte timestamp follows at 16 and the values start at 24.
    EXPECT_EQ(Le32(&record.data[0]), 104u);
    EXPECT_EQ(Le32(&record.data[4]), 7u);
    EXPECT_EQ(Le32(&record.data[8]), 1u);
    EXPECT_EQ(Le32(&record.data[12]), 0u);  // published separately
    float x = 0;
    std::memcpy(&x, &record.data[24], 4);
    EXPECT_EQ(x, static_cast<float>(i));
    // Three floats from byte 24 end at 36, so this is the first unused value.
    EXPECT_EQ(Le32(&record.data[36]), 0u);  // values beyond the sample are 0
    // The counter lands on the word the record left at 0, after the rest is in place, so a reader
    // that sees the new number finds the whole record.
    EXPECT_EQ(counter.offset, offsets[i] + 12);
    ASSERT_EQ(counter.data.size(), 4u);
    // Numbering starts at 1 and runs on through the wrap: the record that reuses offset 0 is
    // number 11.
    EXPECT_EQ(Le32(counter.data.data()), static_cast<uint32_t>(i + 1));
  }
  // Slot 0 now holds the eleventh sample. t belongs to the twelfth, so the stamp is one 10 ms step
  // earlier; it is stored low word first.
  EXPECT_EQ(Le32(&g_region->bytes[16]) | uint64_t{Le32(&g_region->bytes[20])} << 32, t - 10 * kMs);
}

TEST_F(DirectChannelTest, TheSequenceCounterSkipsZero) {
  channel_ = Register(ap_.get(), 1040);
  StartParams p;
  p.channel_handle = channel_->handle();
  const uint32_t id = Start(p);
  ASSERT_NE(id, 0u);
  // The next record gets this largest number, and a plain increment after it would give 0, the
  // value a record carries before it is published.
  channel_->SetSequenceForTest(0xFFFFFFFFu);
  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  std::lock_guard lock(g_region->mutex);
  ASSERT_EQ(g_region->writes.size(), 4u);
  // Odd entries are the counters: writes[1] belongs to the first sample and writes[3] to the
  // second.
  EXPECT_EQ(Le32(g_region->writes[1].data.data()), 0xFFFFFFFFu);
  EXPECT_EQ(Le32(g_region->writes[3].data.data()), 1u);
}

TEST_F(DirectChannelTest, AChannelServesOnlyTheTransportThatRegisteredIt) {
  channel_ = Register(ap_.get(), 1040);
  // A second transport of the same kind. The request it sends is well formed and names a real
  // channel, so only where it arrived can get it refused.
  auto other = AdoptRef(new testing::ApTransport());
  ASSERT_EQ(other->Init(), kErrNone);
  StartParams p;
  p.channel_handle = channel_->handle();
  other->Deliver(kVudReqStartSampling, sensor_->handle(), 1, testing::StartPayload(p));
  Settle();
  auto responses = other->TakeResponses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].err, kErrPermission);
  // The refusal must leave no reporter behind on the sensor.
  EXPECT_TRUE(sensor_->reporters().empty());
  // An unknown handle is not found.
  p.channel_handle = channel_->handle() + 50;
  // Sent by the transport that owns the channel, so the unknown handle alone decides the answer.
  EXPECT_EQ(Request(kVudReqStartSampling, testing::StartPayload(p)).err, kErrNotFound);
}

TEST_F(DirectChannelTest, RegistrationNeedsARingOfAtLeastOneRecord) {
  flatbuffers::FlatBufferBuilder fbb(64);
  // 100 bytes are four short of one 104-byte record.
  fbb.Finish(CreateVudMsgRegSampleChannelReq(fbb, 0xABCD, 100));
  auto req = ap_->MakeReq(kVudReqRegSampleChannel, 2, fbb);
  reffed_ptr<VudSampleEventChannel> ch;
  EXPECT_EQ(VudSampleEventChannelMgr::RegisterChannel(req.get(), &ch), kErrOutOfRange);
  // Only a registration request makes a direct channel.
  auto start = ap_->MakeReq(kVudReqStartSampling, 2, testing::StartPayload({}));
  EXPECT_EQ(VudSampleEventChannelMgr::RegisterChannel(start.get(), &ch), kErrNotSupported);
}

}  // namespace
}  // namespace vud

namespace vud {
namespace {

// The application processor finds the sensor through the sensor-manager
// server, registers its region through the sample-event-channel server and
// receives each record as a flush of the emulated shared-memory map.
TEST_F(DirectChannelTest, TheServersListTheSensorAndRegisterAChannelWhoseRecordsFlushToTheClient) {
  // Undoes the factory set in SetUp. It has to come before the registration below, which is when
  // the region is made.
  VudSampleEventChannelMgr::SetDirectRegionFactory(nullptr);  // the emulated map
  reffed_ptr<VudServer> list_server;
  reffed_ptr<VudServer> channel_server;
  ASSERT_EQ(VudServerMgr::FindServer(&kVudSensorMgrServerUuid, &list_server), kErrNone);
  ASSERT_EQ(VudServerMgr::FindServer(&kVudSampleEventChannelServerUuid, &channel_server), kErrNone);

  ap_->Deliver(kVudReqSensorList, list_server->handle(), 1, nullptr, 0);
  Settle();
  auto responses = ap_->TakeResponses();
  ASSERT_EQ(responses.size(), 1u);
  EXPECT_EQ(responses[0].err, kErrNone);
  // Points into responses[0].data, so it is good only until responses is assigned again.
  const VudMsgSensorListResp* list = nullptr;
  ASSERT_EQ(VudMsgGet(responses[0].data.data(), responses[0].data.size(), &list), kErrNone);
  ASSERT_NE(list->handle_list(), nullptr);
  // Looks for the sensor anywhere in the list, since other sensors may be in it too.
  EXPECT_NE(std::find(list->handle_list()->begin(), list->handle_list()->end(),
                      static_cast<int32_t>(sensor_->handle())),
            list->handle_list()->end());

  flatbuffers::FlatBufferBuilder reg(64);
  // 208 bytes are a ring of two records.
  reg.Finish(CreateVudMsgRegSampleChannelReq(reg, 0xABCD, 208));
  ap_->Deliver(kVudReqRegSampleChannel, channel_server->handle(), 2, reg);
  Settle();
  responses = ap_->TakeResponses();
  ASSERT_EQ(responses.size(), 1u);
  ASSERT_EQ(responses[0].err, kErrNone);
  const VudMsgRegSampleChannelResp* registered = nullptr;
  ASSERT_EQ(VudMsgGet(responses[0].data.data(), responses[0].data.size(), &registered), kErrNone);

  StartParams p;
  // Registered through the server, the channel is known to the client only by the handle in the
  // response.
  p.channel_handle = registered->handle();
  p.direct_token = 3;
  ASSERT_NE(Start(p), 0u);
  // Discards events sent so far, so that the count below covers this one sample.
  ap_->TakeEvents();
  const float v[3] = {4, 5, 6};
  ASSERT_EQ(
      sensor_->ProcessSampleEvent(v, 3, VudGetCurrentTimeNs() + 10 * kMs, kVudSampleAccuracyHigh),
      kErrNone);
  Settle();
  auto events = ap_->TakeEvents();
  ASSERT_EQ(events.size(), 2u);  // the record, then its published counter
  // The first slot starts at 0 and its counter word is at byte 12.
  const uint32_t offsets[] = {0, 12};
  const size_t sizes[] = {104, 4};
  for (size_t i = 0; i < 2; ++i) {
    const VudMsgEvent* event = nullptr;
    ASSERT_EQ(VudMsgGet(events[i].data(), events[i].size(), &event), kErrNone);
    EXPECT_EQ(event->event_type(), VudMsgEventType::FlushShMem);
    const VudMsgFlushShMem* flush = nullptr;
    ASSERT_EQ(VudMsgGet(event->data()->data(), event->data()->size(), &flush), kErrNone);
    // The client gets back the handle it registered, which tells it what memory the flush is for.
    EXPECT_EQ(flush->handle(), 0xABCDu);
    EXPECT_EQ(flush->offset(), offsets[i]);
    ASSERT_EQ(flush->data()->size(), sizes[i]);
    // The record carries the token; the counter publishes sequence 1.
    const uint8_t* bytes = flush->data()->data();
    EXPECT_EQ(i == 0 ? Le32(bytes + 4) : Le32(bytes), i == 0 ? 3u : 1u);
  }
}

// The emulated map holds only what the channel writes: a region of 4 GiB
// costs what one of 4 KiB does, and its records reach the client.
TEST_F(DirectChannelTest, TheEmulatedRegionCostsTheSameWhateverItsSize) {
  VudSampleEventChannelMgr::SetDirectRegionFactory(nullptr);
  const VudMemStat& heap = g_mem_stat_list[kVudHeapMain];
  const auto registration_bytes = [&](uint32_t size) {
    // Measured around all of Register, so the figure takes in whatever else the call allocates
    // from this heap.
    const uint64_t before = heap.acc_alloc_byte_count.load();
    reffed_ptr<VudDirectSampleEventChannel> channel = Register(ap_.get(), size);
    const uint64_t bytes = heap.acc_alloc_byte_count.load() - before;
    EXPECT_TRUE(channel);
    // Unregistered again, so that the second measurement does not start with the first channel
    // still in place.
    if (channel) VudSampleEventChannelMgr::UnregisterChannel(channel.get());
    return bytes;
  };
  const uint64_t small = registration_bytes(4096);
  // Fewer bytes than the region's own size show that the region is not allocated up front.
  EXPECT_LT(small, 4096u);
  // The largest 32-bit size, one byte short of 4 GiB. It may cost less than the small region, but
  // not more.
  EXPECT_LE(registration_bytes(0xFFFFFFFFu), small);

  channel_ = Register(ap_.get(), 0xFFFFFFFFu);
  ASSERT_TRUE(channel_);
  StartParams p;
  p.channel_handle = channel_->handle();
  ASSERT_NE(Start(p), 0u);
  ap_->TakeEvents();
  uint64_t t = VudGetCurrentTimeNs();
  const float v[3] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(sensor_->ProcessSampleEvent(v, 3, t += 10 * kMs, kVudSampleAccuracyHigh), kErrNone);
    Settle();
  }
  // Three samples in slots at 0, 104 and 208, each followed by its counter 12 bytes in. With a
  // ring this large none of them wraps.
  const uint32_t offsets[] = {0, 12, 104, 116, 208, 220};
  auto events = ap_->TakeEvents();
  ASSERT_EQ(events.size(), 6u);
  for (size_t i = 0; i < events.size(); ++i) {
    const VudMsgEvent* event = nullptr;
    ASSERT_EQ(VudMsgGet(events[i].data(), events[i].size(), &event), kErrNone);
    const VudMsgFlushShMem* flush = nullptr;
    ASSERT_EQ(VudMsgGet(event->data()->data(), event->data()->size(), &flush), kErrNone);
    EXPECT_EQ(flush->offset(), offsets[i]);
    // Even events are whole records, odd ones the 4-byte counters.
    EXPECT_EQ(flush->data()->size(), i % 2 == 0 ? 104u : 4u);
  }
}

}  // namespace
}  // namespace vud
