// Transports: queueing and its marks, fragmenting to the link's size, the
// retry schedule of a refusing link, dispatch by message type and the
// loopback pair.

#include "vud/vud_transport.h"

#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_mem_pool.h"
#include "vud/vud_msg_frag.h"
#include "vud/vud_power_mgr.h"
#include "vud/vud_req.h"
#include "vud/vud_server.h"

namespace vud {
namespace {

using refcount::AdoptRef;
using refcount::reffed_ptr;
using Bytes = std::vector<uint8_t>;

// A server end whose link records what it is given, or refuses.
class LinkDouble : public VudPushedTransport<VudTransportServer> {
 public:
  explicit LinkDouble(VudTransportKind kind = kVudTransportKindAp) : VudPushedTransport(kind) {}
  VudErr SendLimitedMsg(const MsgDesc* desc) override {
    std::lock_guard lock(mutex_);
    attempts_.push_back(VudGetCurrentTimeNs());
    if (refuse_ || budget_ == 0) return kErrTooMany;
    if (budget_ > 0) --budget_;
    sent_.emplace_back(desc->bytes, desc->bytes + desc->size);
    return kErrNone;
  }
  std::vector<Bytes> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<uint64_t> attempts() {
    std::lock_guard lock(mutex_);
    return attempts_;
  }
  void set_refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }
  // Takes `n` more messages, then refuses (n < 0: no limit).
  void set_budget(int n) {
    std::lock_guard lock(mutex_);
    budget_ = n;
  }

 private:
  std::mutex mutex_;
  bool refuse_ = false;
  int budget_ = -1;
  std::vector<Bytes> sent_;
  std::vector<uint64_t> attempts_;
};

Bytes Msg(VudMsgType type, const Bytes& data) {
  VudTxMsg m;
  m.SetMsgType(type);
  if (!data.empty()) m.SetData(data.data(), data.size());
  return Bytes(m.GetBufferPointer(), m.GetBufferPointer() + m.GetSize());
}

class VudTransportTest : public testing::VudTestEnv {
 protected:
  void SetUp() override {
    VudTestEnv::SetUp();
    ASSERT_EQ(VudReqMgr::Init(), kErrNone);
    ASSERT_EQ(VudServerMgr::Init(), kErrNone);
    ASSERT_EQ(VudTransportMgr::Init(), kErrNone);
    link_ = AdoptRef(new LinkDouble());
    ASSERT_EQ(link_->Init(), kErrNone);
  }
  void TearDown() override {
    link_ = nullptr;
    VudTransportMgr::Deinit();
    VudServerMgr::Deinit();
    VudReqMgr::Deinit();
    VudTestEnv::TearDown();
  }
  VudErr Send(const Bytes& bytes) {
    MsgDesc d{static_cast<uint32_t>(bytes.size()), bytes.data(), false};
    return link_->SendMsg(&d);
  }

  reffed_ptr<LinkDouble> link_;
};

TEST_F(VudTransportTest, QueueMarksDriveReadyToSendAndTheQueueIsBounded) {
  VudTransportQueue& q = link_->tx_queue();
  const Bytes m = Msg(VudMsgType::Event, {1});
  MsgDesc d{static_cast<uint32_t>(m.size()), m.data(), false};
  for (int i = 0; i < 7; ++i) ASSERT_EQ(q.PushBack(&d), kErrNone);
  EXPECT_TRUE(q.ready_to_send()->condition_met());
  ASSERT_EQ(q.PushBack(&d), kErrNone);
  EXPECT_FALSE(q.ready_to_send()->condition_met());
  for (int i = 0; i < 3; ++i) VudTransportQueue::FreeEntry(q.PopFront());
  EXPECT_FALSE(q.ready_to_send()->condition_met());
  VudTransportQueue::FreeEntry(q.PopFront());
  EXPECT_TRUE(q.ready_to_send()->condition_met());

  while (q.count() < VudTransportQueue::kMaxEntries) ASSERT_EQ(q.PushBack(&d), kErrNone);
  EXPECT_EQ(q.PushBack(&d), kErrNoSpace);
  EXPECT_EQ(q.drop_count(), 1u);
  EXPECT_EQ(q.count(), VudTransportQueue::kMaxEntries);
}

TEST_F(VudTransportTest, LargeMessageLeavesAsFragmentsThatReassemble) {
  link_->set_max_msg_size(255);
  Bytes data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
  const Bytes whole = Msg(VudMsgType::Event, data);
  const uint64_t frags_before = VudMsgGetFragStat().tx_frag_count.load();
  ASSERT_EQ(Send(whole), kErrNone);
  auto sent = link_->sent();
  ASSERT_GT(sent.size(), 10u);
  EXPECT_EQ(VudMsgGetFragStat().tx_frag_count.load() - frags_before, sent.size());
  EXPECT_EQ(VudMsgGetFragStat().msg_overhead, VudMsgFragOverhead());

  // The receiving end gets one event carrying the whole payload.
  auto rx = AdoptRef(new LinkDouble());
  ASSERT_EQ(rx->Init(), kErrNone);
  struct Got {
    Bytes data;
    int count = 0;
  } got;
  VudEventListener* listener = nullptr;
  ASSERT_EQ(rx->msg_received_event_type()->AddListener(
                [](void* ctx, VudEvent* e) {
                  auto* g = static_cast<Got*>(ctx);
                  auto* me = static_cast<VudTransportMsgEvent*>(e);
                  g->data.assign(me->data(), me->data() + me->size());
                  ++g->count;
                },
                &got, &listener),
            kErrNone);
  for (const Bytes& f : sent) {
    EXPECT_LE(f.size(), 255u);
    rx->ProcessMsg(f.data(), f.size(), true);
  }
  EXPECT_EQ(got.count, 0);  // the payload is not a VudMsgEvent: refused
  Bytes ev;
  {
    flatbuffers::FlatBufferBuilder fbb;
    fbb.Finish(CreateVudMsgEvent(fbb, VudMsgEventType(0), fbb.CreateVector(data)));
    ev.assign(fbb.GetBufferPointer(), fbb.GetBufferPointer() + fbb.GetSize());
  }
  const Bytes event_msg = Msg(VudMsgType::Event, ev);
  auto before = link_->sent().size();
  ASSERT_EQ(Send(event_msg), kErrNone);
  sent = link_->sent();
  for (size_t i = before; i < sent.size(); ++i)
    rx->ProcessMsg(sent[i].data(), sent[i].size(), true);
  EXPECT_EQ(got.count, 1);
  EXPECT_EQ(got.data, ev);
  rx->msg_received_event_type()->RemoveListener(listener);
}

// The receiving end of a link: every whole message it gets, after
// reassembly.
class Receiver : public VudMsgReceiver {
 public:
  std::vector<Bytes> got;

 protected:
  VudErr DispatchMsg(const VudMsg* msg, bool) override {
    got.emplace_back(msg->data()->begin(), msg->data()->end());
    return kErrNone;
  }
};

Bytes Pattern(size_t n, uint8_t seed) {
  Bytes data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 31 + seed);
  return data;
}

TEST_F(VudTransportTest, LargeMessageIsOneEntryWhoseFragmentsLeaveAsTheLinkDrains) {
  link_->set_max_msg_size(255);
  const Bytes big = Pattern(20 * 1024, 1);
  const Bytes small = Pattern(40, 2);
  link_->set_budget(10);
  ASSERT_EQ(Send(Msg(VudMsgType::Event, big)), kErrNone);
  ASSERT_EQ(Send(Msg(VudMsgType::Event, small)), kErrNone);
  VudTransportQueue& q = link_->tx_queue();
  // Ten fragments left; the rest of the message waits in its one entry and
  // counts its fragments against the marks.
  EXPECT_EQ(link_->sent().size(), 10u);
  EXPECT_EQ(q.count(), 2u);
  EXPECT_GT(q.depth(), 70u);
  EXPECT_FALSE(q.ready_to_send()->condition_met());

  // The link takes a few at a time; retries carry on from the fragment it
  // refused.
  for (int i = 0; i < 100 && !q.empty(); ++i) {
    link_->set_budget(7);
    AdvanceMs(10);
  }
  ASSERT_TRUE(q.empty());
  EXPECT_EQ(q.depth(), 0u);
  EXPECT_EQ(q.bytes(), 0u);
  EXPECT_TRUE(q.ready_to_send()->condition_met());
  EXPECT_TRUE(link_->is_connected());

  Receiver rx;
  for (const Bytes& m : link_->sent()) {
    ASSERT_LE(m.size(), 255u);
    ASSERT_EQ(rx.ProcessMsg(m.data(), m.size(), true), kErrNone);
  }
  ASSERT_EQ(rx.got.size(), 2u);
  EXPECT_EQ(rx.got[0], big);
  EXPECT_EQ(rx.got[1], small);  // behind the large message, not inside it
}

TEST_F(VudTransportTest, EveryLinkSizeEitherRefusesTheMessageOrDeliversItWhole) {
  const size_t h = VudMsgFragOverhead();
  const Bytes whole = Msg(VudMsgType::Event, Pattern(700, 3));
  for (size_t max : {h - 1, h, h + 1, h + 2, h + 4, h + 7, h + 8, h + 13, size_t{255}}) {
    SCOPED_TRACE(max);
    auto link = AdoptRef(new LinkDouble());
    ASSERT_EQ(link->Init(), kErrNone);
    link->set_max_msg_size(static_cast<uint32_t>(max));
    const MsgDesc d{static_cast<uint32_t>(whole.size()), whole.data(), false};
    const VudErr err = link->SendMsg(&d);
    EXPECT_TRUE(link->tx_queue().empty());  // nothing stuck behind a message that cannot leave
    if (err != kErrNone) {
      EXPECT_EQ(err, kErrNoSpace);
      EXPECT_TRUE(link->sent().empty());
      continue;
    }
    Receiver rx;
    for (const Bytes& m : link->sent()) {
      ASSERT_LE(m.size(), max);
      ASSERT_EQ(rx.ProcessMsg(m.data(), m.size(), true), kErrNone);
    }
    ASSERT_EQ(rx.got.size(), 1u);
    EXPECT_EQ(rx.got[0], Pattern(700, 3));
  }
}

TEST_F(VudTransportTest, FullQueueRefusesCountsAndLogsTheDrop) {
  pw::log_host::ScopedCapture logs;
  VudTransportQueue& q = link_->tx_queue();
  const uint64_t stat_before = testing::StatU64("msg_stat", 0, "tx_drop_count");
  link_->set_refuse(true);
  const Bytes m = Msg(VudMsgType::Event, {1});
  while (q.count() < VudTransportQueue::kMaxEntries) ASSERT_EQ(Send(m), kErrNone);
  EXPECT_EQ(Send(m), kErrNoSpace);
  EXPECT_EQ(q.count(), VudTransportQueue::kMaxEntries);
  EXPECT_EQ(q.drop_count(), 1u);
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "tx_drop_count"), stat_before + 1);
  EXPECT_EQ(logs.Count("message queue full"), 1u);

  // The byte bound: large messages fill it long before the entry bound.
  auto big_link = AdoptRef(new LinkDouble());
  ASSERT_EQ(big_link->Init(), kErrNone);
  big_link->set_max_msg_size(255);
  big_link->set_refuse(true);
  const Bytes big = Msg(VudMsgType::Event, Pattern(VudTransportQueue::kMaxBytes / 2, 4));
  const MsgDesc d{static_cast<uint32_t>(big.size()), big.data(), false};
  ASSERT_EQ(big_link->SendMsg(&d), kErrNone);
  EXPECT_EQ(big_link->SendMsg(&d), kErrNoSpace);
  EXPECT_EQ(big_link->tx_queue().count(), 1u);
  EXPECT_LE(big_link->tx_queue().bytes(), VudTransportQueue::kMaxBytes);
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "tx_drop_count"), stat_before + 2);
  EXPECT_EQ(logs.Count("message queue full"), 2u);
  // And all queues together: two messages of just over half the room left
  // on all transports do not both fit, though each is alone on its link.
  const uint32_t room = VudTransportQueue::kMaxTotalBytes - VudTransportQueue::total_bytes();
  ASSERT_LE(room / 2, VudTransportQueue::kMaxBytes - 64);
  const Bytes large = Msg(VudMsgType::Event, Pattern(room / 2, 5));
  const MsgDesc ld{static_cast<uint32_t>(large.size()), large.data(), false};
  std::vector<reffed_ptr<LinkDouble>> others;
  for (int i = 0; i < 2; ++i) {
    others.push_back(AdoptRef(new LinkDouble()));
    ASSERT_EQ(others.back()->Init(), kErrNone);
    others.back()->set_max_msg_size(255);
    others.back()->set_refuse(true);
  }
  ASSERT_EQ(others[0]->SendMsg(&ld), kErrNone);
  EXPECT_EQ(others[1]->SendMsg(&ld), kErrNoSpace);
  EXPECT_TRUE(others[1]->tx_queue().empty());
  EXPECT_LE(VudTransportQueue::total_bytes(), VudTransportQueue::kMaxTotalBytes);
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "tx_drop_count"), stat_before + 3);
  others.clear();  // their queued bytes go back to the budget

  // Once the link takes it, there is room again.
  big_link->set_refuse(false);
  AdvanceMs(20);
  EXPECT_TRUE(big_link->tx_queue().empty());
  EXPECT_EQ(big_link->SendMsg(&d), kErrNone);
  EXPECT_TRUE(big_link->is_connected());
  link_->set_refuse(false);
  AdvanceMs(20);
}

TEST_F(VudTransportTest, RequestsFromTheApplicationProcessorInProgressAreBounded) {
  pw::log_host::ScopedCapture logs;
  flatbuffers::FlatBufferBuilder payload(64);
  payload.Finish(CreateVudMsgEchoReq(payload, payload.CreateVector(Bytes{1, 2})));
  flatbuffers::FlatBufferBuilder req(128);
  req.Finish(CreateVudMsgReq(req, kVudReqEcho, 1, static_cast<int32_t>(kVudServerMgrHandle),
                             req.CreateVector(payload.GetBufferPointer(), payload.GetSize())));
  const Bytes bytes =
      Msg(VudMsgType::Req, Bytes(req.GetBufferPointer(), req.GetBufferPointer() + req.GetSize()));
  const VudMsg* msg = nullptr;
  ASSERT_EQ(VudMsgGet(bytes.data(), bytes.size(), &msg), kErrNone);
  const uint64_t drops = testing::StatU64("msg_stat", 0, "rx_req_drop_count");

  std::vector<reffed_ptr<VudServerReq>> held(VudTransport::kMaxReqsInProgress);
  for (auto& r : held) ASSERT_EQ(VudServerReq::Create(link_.get(), msg, &r), kErrNone);
  EXPECT_EQ(link_->reqs_in_progress(), VudTransport::kMaxReqsInProgress);
  reffed_ptr<VudServerReq> extra;
  EXPECT_EQ(VudServerReq::Create(link_.get(), msg, &extra), kErrNoSpace);
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "rx_req_drop_count"), drops + 1);
  EXPECT_EQ(logs.Count("requests in progress"), 1u);
  // A finished request frees its place.
  held.pop_back();
  EXPECT_EQ(VudServerReq::Create(link_.get(), msg, &extra), kErrNone);
  held.clear();
  extra = nullptr;
  EXPECT_EQ(link_->reqs_in_progress(), 0u);

  // Transports inside the firmware are not limited.
  reffed_ptr<VudLoopbackTransportClient> client;
  ASSERT_EQ(VudLoopbackTransportClient::Create(&client), kErrNone);
  ASSERT_EQ(client->Connect(), kErrNone);
  for (uint32_t i = 0; i <= VudTransport::kMaxReqsInProgress; ++i) {
    held.emplace_back();
    ASSERT_EQ(VudServerReq::Create(client->server(), msg, &held.back()), kErrNone);
  }
  held.clear();
  client->Disconnect();
}

// The fragments of `msg` for a link of `max` bytes.
std::vector<Bytes> Fragments(const Bytes& msg, size_t max) {
  std::vector<Bytes> frags;
  EXPECT_EQ(VudMsgSplitIntoFrags(msg.data(), msg.size(), max,
                                 [&](const uint8_t* bytes, size_t size) {
                                   frags.emplace_back(bytes, bytes + size);
                                   return kErrNone;
                                 }),
            kErrNone);
  return frags;
}

// A peer that starts a message of the largest size on every link channel
// and never finishes it must not tie up a reassembly buffer on each: the
// link transports share one budget for their reassemblies.
TEST_F(VudTransportTest, LinkReassembliesShareOneBudget) {
  pw::log_host::ScopedCapture logs;
  VudMsgReassemblyBudget& budget = VudTransportMgr::link_reassembly_budget();
  ASSERT_EQ(budget.used(), 0u);
  const Bytes big = Msg(VudMsgType::CompactSampleBatch, Pattern(kVudMsgMaxReassemblySize - 64, 6));
  ASSERT_LE(big.size(), kVudMsgMaxReassemblySize);
  const size_t fit = VudTransportMgr::kMaxLinkReassemblyBytes / big.size();
  ASSERT_EQ(fit, 2u);
  const std::vector<Bytes> frags = Fragments(big, 255);
  const auto feed = [](VudTransport& link, const std::vector<Bytes>& fs, size_t from, size_t to) {
    VudErr last = kErrNone;
    for (size_t i = from; i < to; ++i) last = link.ProcessMsg(fs[i].data(), fs[i].size(), false);
    return last;
  };
  const uint64_t drops = testing::StatU64("msg_stat", 0, "rx_req_drop_count");

  constexpr int kChannels = 15;
  std::vector<reffed_ptr<LinkDouble>> links;
  for (int i = 0; i < kChannels; ++i) {
    links.push_back(AdoptRef(new LinkDouble()));
    ASSERT_EQ(links.back()->Init(), kErrNone);
  }
  for (int i = 0; i < kChannels; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(feed(*links[i], frags, 0, 1), i < static_cast<int>(fit) ? kErrNone : kErrNoSpace);
  }
  EXPECT_EQ(budget.used(), fit * big.size());
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "rx_req_drop_count"), drops + kChannels - fit);
  EXPECT_EQ(logs.Count("reassembly budget spent"), 1u) << "one line for the run of refusals";

  // The rest of every message: the first ones complete, the refused ones'
  // fragments are refused without a line each.
  for (int i = 0; i < kChannels; ++i) {
    SCOPED_TRACE(i);
    const bool admitted = i < static_cast<int>(fit);
    EXPECT_EQ(feed(*links[i], frags, 1, frags.size()), admitted ? kErrNone : kErrNoSpace);
    EXPECT_EQ(links[i]->rx_stat().rx_fragmented_msg_count, admitted ? 1u : 0u);
    EXPECT_FALSE(links[i]->reassembly_in_progress());
  }
  EXPECT_EQ(logs.Count("No message reassembler"), 0u);
  EXPECT_EQ(budget.used(), 0u) << "finished reassemblies give their bytes back";

  // The budget is free again: a refused channel sends its message anew.
  EXPECT_EQ(feed(*links[kChannels - 1], frags, 0, frags.size()), kErrNone);
  EXPECT_EQ(links[kChannels - 1]->rx_stat().rx_fragmented_msg_count, 1u);
  EXPECT_EQ(logs.Count("takes messages again after refusing 13"), 1u);

  // Dropped reassemblies give their bytes back too: one replaced by a new
  // first fragment on its channel (which then fits), one whose link goes.
  EXPECT_EQ(feed(*links[0], frags, 0, 2), kErrNone);
  EXPECT_EQ(feed(*links[1], frags, 0, 2), kErrNone);
  EXPECT_EQ(feed(*links[2], frags, 0, 1), kErrNoSpace);
  EXPECT_EQ(feed(*links[0], frags, 0, frags.size()), kErrNone);
  EXPECT_EQ(links[0]->rx_stat().abandoned_fragmented_msg_count, 1u);
  links[1] = nullptr;
  EXPECT_EQ(budget.used(), 0u);
  EXPECT_EQ(testing::StatU64("msg_stat", 0, "rx_req_drop_count"), drops + kChannels - fit + 1);

  // Transports inside the firmware do not take from it.
  reffed_ptr<VudLoopbackTransportClient> client;
  ASSERT_EQ(VudLoopbackTransportClient::Create(&client), kErrNone);
  ASSERT_EQ(feed(*links[2], frags, 0, 1), kErrNone);
  ASSERT_EQ(feed(*links[3], frags, 0, 1), kErrNone);
  EXPECT_EQ(feed(*client, frags, 0, frags.size()), kErrNone);
  EXPECT_EQ(client->rx_stat().rx_fragmented_msg_count, 1u);
  links.clear();
  EXPECT_EQ(budget.used(), 0u);
}

// Entries that fit a 256-byte block come from the transport's pool and go
// back to it; longer ones come from the main heap.
TEST_F(VudTransportTest, ShortQueueEntriesAreBlocksOfTheTransportPool) {
  VudMemPool* pool = VudTransportMgr::msg_buffer_pool();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->block_size(), VudTransportQueue::kSmallEntrySize);
  EXPECT_STREQ(pool->stat().name, "Transport message buffer");
  bool listed = false;
  for (uint32_t i = 0; i < testing::StatRowCount("mem_pool_stat"); ++i) {
    listed |= testing::StatString("mem_pool_stat", static_cast<int>(i), "name") ==
              "Transport message buffer";
  }
  EXPECT_TRUE(listed);

  VudTransportQueue& q = link_->tx_queue();
  const uint32_t fits = VudTransportQueue::kSmallEntrySize - sizeof(VudTransportQueue::Entry);
  struct Case {
    uint32_t size;
    bool from_pool;
  } cases[] = {{1, true}, {fits, true}, {fits + 1, false}, {4000, false}};
  for (const Case& c : cases) {
    const Bytes bytes(c.size, 0x5A);
    const MsgDesc d{c.size, bytes.data(), false};
    const uint64_t pool_allocs = pool->stat().alloc_count.load();
    ASSERT_EQ(q.PushBack(&d), kErrNone) << c.size;
    VudTransportQueue::Entry* e = q.PopFront();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->from_pool != 0, c.from_pool) << c.size;
    EXPECT_EQ(pool->stat().alloc_count.load(), pool_allocs + (c.from_pool ? 1 : 0)) << c.size;
    EXPECT_EQ(Bytes(e->bytes, e->bytes + e->size), bytes) << c.size;
    VudTransportQueue::FreeEntry(e);
  }
  // Freed blocks are taken again: the pool did not grow past one block.
  EXPECT_EQ(pool->stat().block_count.load(), 1u);

  // Whole messages through the link use it too.
  const uint64_t pool_allocs = pool->stat().alloc_count.load();
  ASSERT_EQ(Send(Msg(VudMsgType::Event, {1, 2, 3})), kErrNone);
  EXPECT_EQ(pool->stat().alloc_count.load(), pool_allocs + 1);
  EXPECT_EQ(link_->sent().size(), 1u);
}

// A server counts a message as waking the application processor when the
// processor is suspended and nothing has woken it since; the transport
// records the wake once the message is on its way.
TEST_F(VudTransportTest, OnlyTheFirstMessageToASuspendedProcessorCountsAsItsWakeUp) {
  pw::log_host::ScopedCapture logs;
  ASSERT_EQ(VudPowerMgr::Init(), kErrNone);
  auto server = AdoptRef(new VudServer(static_cast<const VudUuid*>(nullptr)));
  server->set_name("Waker");
  ASSERT_EQ(VudServerMgr::AddServer(server.get()), kErrNone);
  int row = -1;
  for (uint32_t i = 0; i < testing::StatRowCount("server_stat"); ++i) {
    if (testing::StatString("server_stat", static_cast<int>(i), "name") == "Waker") {
      row = static_cast<int>(i);
    }
  }
  ASSERT_GE(row, 0);
  auto loopback = AdoptRef(new LinkDouble(kVudTransportKindLoopback));
  ASSERT_EQ(loopback->Init(), kErrNone);
  auto send = [&](VudTransport* transport, bool non_wake_up = false) {
    VudTxMsg msg;
    msg.SetMsgType(VudMsgType::Event);
    const uint8_t data[] = {7};
    msg.SetData(data, sizeof(data));
    msg.SetNonWakeUp(non_wake_up);
    return server->SendMsg(transport, &msg);
  };
  const auto wakes = [&] { return testing::StatU64("server_stat", row, "ap_wu_count"); };
  const auto set_state = [&](VudApPowerState state) {
    ASSERT_EQ(VudPowerMgr::UpdateApPowerState(state), kErrNone);
    Settle();
  };

  // A processor that is on (or not yet known) is not woken.
  EXPECT_EQ(send(link_.get()), kErrNone);
  set_state(kVudApPowerOn);
  EXPECT_EQ(send(link_.get()), kErrNone);
  EXPECT_EQ(wakes(), 0u);

  // Suspended: the first message wakes it, the next ones find it woken.
  set_state(kVudApPowerSuspend);
  EXPECT_FALSE(VudPowerMgr::Instance()->woken_by_framework());
  EXPECT_EQ(send(link_.get(), true), kErrNone);
  EXPECT_EQ(wakes(), 1u);
  EXPECT_TRUE(VudPowerMgr::Instance()->woken_by_framework());
  EXPECT_EQ(send(link_.get()), kErrNone);
  EXPECT_EQ(send(link_.get()), kErrNone);
  EXPECT_EQ(wakes(), 1u);
  EXPECT_EQ(logs.Count("VUD server Waker triggered AP wake up"), 1u);

  // The next suspension is woken again, though not by messages that stay
  // inside the firmware; a message that could not be sent leaves it asleep,
  // so the next one counts as well.
  set_state(kVudApPowerOn);
  set_state(kVudApPowerSuspend);
  EXPECT_EQ(send(loopback.get()), kErrNone);
  EXPECT_EQ(wakes(), 1u);
  EXPECT_FALSE(VudPowerMgr::Instance()->woken_by_framework());
  link_->SetIsConnected(false);
  EXPECT_EQ(send(link_.get()), kErrPermission);
  EXPECT_EQ(wakes(), 2u);
  EXPECT_FALSE(VudPowerMgr::Instance()->woken_by_framework());
  link_->SetIsConnected(true);
  EXPECT_EQ(send(link_.get()), kErrNone);
  EXPECT_EQ(wakes(), 3u);
  EXPECT_TRUE(VudPowerMgr::Instance()->woken_by_framework());
  EXPECT_EQ(logs.Count("VUD server Waker triggered AP wake up"), 3u);

  EXPECT_EQ(testing::StatU64("server_stat", row, "ap_msg_count"), 7u);
  EXPECT_EQ(testing::StatU64("server_stat", row, "ap_wu_msg_count"), 6u);
  EXPECT_EQ(testing::StatU64("server_stat", row, "tx_msg_count"), 7u);
  EXPECT_EQ(testing::StatU64("server_stat", row, "tx_err_count"), 1u);

  VudServerMgr::RemoveServer(server.get());
  Settle();
  VudPowerMgr::Deinit();
}

TEST_F(VudTransportTest, RefusingLinkRetriesWithGrowingDelaysThenDisconnects) {
  link_->set_refuse(true);
  const uint64_t t0 = VudGetCurrentTimeNs();
  ASSERT_EQ(Send(Msg(VudMsgType::Event, {1})), kErrNone);
  AdvanceMs(50);
  auto attempts = link_->attempts();
  ASSERT_GE(attempts.size(), 7u);
  // Delays of 1, 2, 4, 8, 10, 10 ms (timers fire on the next kernel tick).
  const uint64_t expected_gap_ms[] = {1, 2, 4, 8, 10, 10};
  for (size_t i = 0; i < 6; ++i) {
    const uint64_t gap_us = (attempts[i + 1] - attempts[i]) / 1000;
    EXPECT_GE(gap_us, expected_gap_ms[i] * 1000) << i;
    EXPECT_LE(gap_us, expected_gap_ms[i] * 1000 + 1100) << i;  // one tick of slack
  }
  EXPECT_LT(attempts[0] - t0, 1000000u);

  // Success after 9 s records the run and starts the next one at 1 ms.
  AdvanceMs(9000);
  link_->set_refuse(false);
  AdvanceMs(20);
  EXPECT_EQ(link_->sent().size(), 1u);
  EXPECT_GT(VudTransportMgr::msg_stat().max_tx_retries.load(), 800u);
  EXPECT_GE(VudTransportMgr::msg_stat().max_tx_retry.load(), 9000000000ull);
  EXPECT_EQ(link_->retry_count(), 0u);
  EXPECT_EQ(link_->retry_delay_ns(), VudTransportMgr::kInitTxMsgRetryDelay);

  // Ten seconds of refusals disconnect the transport; sends then fail.
  link_->set_refuse(true);
  ASSERT_EQ(Send(Msg(VudMsgType::Event, {2})), kErrNone);
  AdvanceMs(9990);
  EXPECT_TRUE(link_->is_connected());
  AdvanceMs(30);
  EXPECT_FALSE(link_->is_connected());
  EXPECT_EQ(Send(Msg(VudMsgType::Event, {3})), kErrPermission);
}

VudErr Type7Handler(VudTransport*, const VudMsg* msg, void* ctx) {
  *static_cast<int*>(ctx) = static_cast<int>(msg->msg_type());
  return kErrNone;
}

TEST_F(VudTransportTest, UnknownTypesGoToRegisteredHandlersOnly) {
  const Bytes m7 = Msg(static_cast<VudMsgType>(7), {1});
  EXPECT_EQ(link_->ProcessMsg(m7.data(), m7.size(), true), kErrNotSupported);
  int seen = 0;
  ASSERT_EQ(VudTransportMgr::SetMsgHandler(7, &Type7Handler, &seen), kErrNone);
  EXPECT_EQ(link_->ProcessMsg(m7.data(), m7.size(), true), kErrNone);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(VudTransportMgr::SetMsgHandler(11, &Type7Handler, &seen), kErrInvalidValue);
  const Bytes junk = {1, 2, 3};
  EXPECT_EQ(link_->ProcessMsg(junk.data(), junk.size(), true), kErrInvalidMsg);
  // A response on a server end is not supported.
  const Bytes resp = Msg(VudMsgType::Resp, {1});
  EXPECT_EQ(link_->ProcessMsg(resp.data(), resp.size(), true), kErrNotSupported);
}

TEST_F(VudTransportTest, LoopbackClientGetsTheEchoResponseSynchronously) {
  reffed_ptr<VudLoopbackTransportClient> client;
  ASSERT_EQ(VudLoopbackTransportClient::Create(&client), kErrNone);
  ASSERT_EQ(client->Connect(), kErrNone);
  EXPECT_EQ(client->WaitUntilReady(0), kErrNone);

  const uint8_t text[] = {5, 6, 7};
  flatbuffers::FlatBufferBuilder payload(64);
  payload.Finish(CreateVudMsgEchoReq(payload, payload.CreateVector(text, sizeof(text))));
  auto req = refcount::AdoptRef(new VudReq());
  req->SetReqType(kVudReqEcho);
  req->SetServerHandle(kVudServerMgrHandle);
  req->SetData(payload.GetBufferPointer(), payload.GetSize());

  struct Result {
    int calls = 0;
    VudErr err = kErrUnknown;
    Bytes echoed;
  } result;
  ASSERT_EQ(client->SendRequest(
                req.get(),
                [](VudReq*, const VudResp* resp, void* ctx) {
                  auto* res = static_cast<Result*>(ctx);
                  ++res->calls;
                  res->err = resp->err();
                  const VudMsgEchoResp* echo = nullptr;
                  if (VudRespGetMsg(resp, &echo) == kErrNone && echo->data() != nullptr) {
                    res->echoed.assign(echo->data()->begin(), echo->data()->end());
                  }
                },
                static_cast<void*>(&result)),
            kErrNone);
  Settle();
  EXPECT_EQ(result.calls, 1);
  EXPECT_EQ(result.err, kErrNone);
  EXPECT_EQ(result.echoed, Bytes(text, text + sizeof(text)));
  EXPECT_FALSE(client->CancelRequest(req.get()));
  EXPECT_GE(VudTransportMgr::msg_stat().tx_nwu_count.load(), 2u);

  // A peer with a maximum size refuses larger messages.
  client->server()->set_max_msg_size(8);
  const Bytes big = Msg(VudMsgType::Event, Bytes(32, 1));
  MsgDesc desc{static_cast<uint32_t>(big.size()), big.data(), false};
  EXPECT_EQ(VudLoopbackDeliver(client->server(), &desc), kErrInvalidMsg);
  client->Disconnect();
}

}  // namespace
}  // namespace vud
