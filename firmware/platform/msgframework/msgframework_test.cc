#include <array>
#include <iterator>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/atomic_shared_ptr.h"
#include "vek/msgframework/router.h"
#include "vek/stats/stat_variable.h"

namespace vek::msgframework {
namespace {

// A type of the block of the test's service `service`: the framework routes
// by destination and never reads it.
constexpr MessageType TestType(ServiceId service, uint8_t number) {
  return static_cast<MessageType>(service << 8 | number);
}

struct Tracked {
  explicit Tracked(int* destroyed) : destroyed(destroyed) {}
  ~Tracked() { ++*destroyed; }
  int* destroyed;
};

class RecordingService : public Service {
 public:
  using Service::Service;
  void Dispatch(const Message* message) override {
    received.push_back(*message);
    if (on_dispatch) on_dispatch(*message);
  }
  void Setup() override { ++setups; }
  void Teardown() override {}

  std::vector<Message> received;
  int setups = 0;
  std::function<void(const Message&)> on_dispatch;
};

class MsgFrameworkTest : public ::testing::Test {
 protected:
  MsgFrameworkTest() { QueueLList::ResetPoolForTest(); }

  Router router;
  RecordingService a{4, "Brightness"};
  RecordingService b{5, "BtOffload"};
  RecordingService c{6, "Console"};
  RecordingService shell{28, "Shell"};
  std::array<Service*, 3> services{&a, &b, &c};
  QueueDispatcher dispatcher{"service_queue", router, services};
  QueueLList shell_queue{router, "shell_queue"};

  void Route() {
    dispatcher.AddServiceRoutes();
    router.AddRoute(&shell, &shell_queue);
  }
  // Dispatches everything queued (never blocks: only called with work queued).
  void Drain() {
    QueueLList::Statistics s;
    for (dispatcher.queue().GetStatistics(&s); s.depth > 0; dispatcher.queue().GetStatistics(&s)) {
      dispatcher.DispatchOne();
    }
  }
};

TEST(AtomicSharedPtr, CountsCopiesAndDestroysOnLastRelease) {
  int destroyed = 0;
  {
    atomic_shared_ptr<Tracked> p(new Tracked(&destroyed));
    EXPECT_EQ(p.use_count(), 1u);
    atomic_shared_ptr<Tracked> q = p;
    EXPECT_EQ(p.use_count(), 2u);
    atomic_shared_ptr<Tracked> r = std::move(q);
    EXPECT_FALSE(q);
    EXPECT_EQ(r.use_count(), 2u);
    p.reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  {
    auto combined = make_atomic_shared<Tracked>(&destroyed);
    auto copy = combined;
    EXPECT_EQ(copy.use_count(), 2u);
  }
  EXPECT_EQ(destroyed, 2);
  atomic_shared_ptr<Tracked> null(nullptr);
  EXPECT_EQ(null.use_count(), 0u);
}

TEST(AtomicSharedPtrDeathTest, StaticCastOfCombinedBlockIsFatal) {
  int destroyed = 0;
  auto combined = make_atomic_shared<Tracked>(&destroyed);
  EXPECT_DEATH((void)combined.unsafe_static_cast<Tracked>(), "combined_allocation_ == nullptr");
}

TEST(ServiceIdSet, MembershipAndOrder) {
  ServiceIdSet set;
  EXPECT_FALSE(set.Add(0));
  EXPECT_FALSE(set.Add(38));
  EXPECT_FALSE(static_cast<bool>(set));
  EXPECT_FALSE(set.Add(5));
  EXPECT_TRUE(set.Add(5));
  EXPECT_TRUE(set.Remove(5));
  for (ServiceId id : {37, 1, 32, 33}) set.Add(id);
  std::vector<int> order;
  for (ServiceId id : set) order.push_back(id);
  EXPECT_EQ(order, (std::vector<int>{1, 32, 33, 37}));
  EXPECT_EQ(set.Next(0), kServiceIdCount);
  EXPECT_EQ(set.Next(37), kServiceIdCount);
}

// The firmware's assignment of service ids: wire numbers the application
// processor's tools and the shell's messages rely on.
TEST(FirmwareServices, KeepTheirAssignedIds) {
  constexpr ServiceId kAssigned[] = {3,  4,  5,  6,  7,  8,  9,  10, 13, 14, 15, 16, 17, 18, 19,
                                     20, 21, 23, 24, 25, 26, 28, 29, 30, 31, 32, 33, 34, 35, 36};
  ASSERT_EQ(std::size(kFirmwareServices), std::size(kAssigned));
  for (size_t i = 0; i < std::size(kAssigned); ++i) EXPECT_EQ(kFirmwareServices[i], kAssigned[i]);
  EXPECT_EQ(kRenderService, 25);
  EXPECT_EQ(kDisplayService, 9);
  EXPECT_EQ(kStatsService, 32);
}

// Two services on one id, or an id without a route slot, fail the table's
// compile-time check.
constexpr FirmwareService kTwoOnTheRenderId[] = {kAudioService, kRenderService,
                                                 static_cast<FirmwareService>(25)};
static_assert(!ServiceIdsDistinct(kTwoOnTheRenderId));
constexpr FirmwareService kBeyondTheRoutes[] = {kAudioService, static_cast<FirmwareService>(38)};
static_assert(!ServiceIdsDistinct(kBeyondTheRoutes));
constexpr FirmwareService kNoService[] = {static_cast<FirmwareService>(0)};
static_assert(!ServiceIdsDistinct(kNoService));
static_assert(ServiceIdsDistinct(kFirmwareServices));

TEST(Message, InvalidateAndSanitize) {
  int destroyed = 0;
  Message m(TestType(9, 1), Message::Payload(new Message::TypedPayload<uint32_t>(0xABCD1234u)), 3);
  EXPECT_EQ(m.Kind(), Message::PayloadKind::kPayload);
  Message copy = m;
  copy.Sanitize();
  EXPECT_EQ(copy.Kind(), Message::PayloadKind::kValue);
  EXPECT_FALSE(copy.GetPayload());
  m.Invalidate();
  EXPECT_FALSE(m.IsValid());
  EXPECT_EQ(m.Type(), 0);
  EXPECT_FALSE(m.GetPayload());
  Message none(TestType(1, 1));
  none.Sanitize();
  EXPECT_EQ(none.Kind(), Message::PayloadKind::kNone);
  (void)destroyed;
}

TEST_F(MsgFrameworkTest, PostsReachTheirServiceInOrderWithSequenceNumbers) {
  Route();
  ASSERT_TRUE(router.PostExternalAny(4, Message(TestType(4, 1), 7u)).ok());
  ASSERT_TRUE(router.PostExternalAny(6, Message(TestType(6, 1))).ok());
  Drain();
  ASSERT_EQ(a.received.size(), 1u);
  EXPECT_EQ(a.received[0].Value(), 7u);
  EXPECT_EQ(a.received[0].Sequence(), 0);
  EXPECT_EQ(a.received[0].SourceId(), 0);
  EXPECT_EQ(a.received[0].DestinationId(), 4);
  ASSERT_EQ(c.received.size(), 1u);
  EXPECT_EQ(c.received[0].Sequence(), 1);
}

TEST_F(MsgFrameworkTest, UnroutableDestinationsAreRefusedAndNamed) {
  Route();
  pw::log_host::ScopedCapture capture;
  EXPECT_EQ(router.PostExternalAny(11, Message(TestType(11, 1))), pw::Status::Unimplemented());
  EXPECT_EQ(router.PostExternalAny(38, Message(TestType(38, 1))), pw::Status::Unimplemented());
  EXPECT_TRUE(capture.Contains("No route from src=0to dst=11"));
  EXPECT_TRUE(capture.Contains("Destination 38 unroutable"));
  EXPECT_STREQ(router.GetServiceName(11), "Unknown");
  EXPECT_STREQ(router.GetServiceName(38), "Invalid");
  EXPECT_STREQ(router.GetServiceName(5), "BtOffload");
  QueueLList::Statistics s;
  dispatcher.queue().GetStatistics(&s);
  EXPECT_EQ(s.total_count, 0u);
}

TEST_F(MsgFrameworkTest, MulticastSharesOnePayloadAndStopsAtFirstUnrouted) {
  Route();
  int destroyed = 0;
  {
    Message m(TestType(10, 1), Message::Payload(new Message::TypedPayload<Tracked>(&destroyed)));
    ServiceIdSet set;
    for (ServiceId id : {4, 5, 6}) set.Add(id);
    ASSERT_TRUE(a.Post(set, std::move(m)).ok());
  }
  Drain();
  EXPECT_EQ(a.received.size(), 1u);
  EXPECT_EQ(b.received.size(), 1u);
  EXPECT_EQ(c.received.size(), 1u);
  EXPECT_EQ(destroyed, 0) << "the services keep their copies";
  a.received.clear();
  b.received.clear();
  EXPECT_EQ(destroyed, 0);
  c.received.clear();
  EXPECT_EQ(destroyed, 1);

  ServiceIdSet with_gap;
  for (ServiceId id : {4, 11, 28}) with_gap.Add(id);
  EXPECT_EQ(a.Post(with_gap, Message(TestType(4, 2))), pw::Status::Unimplemented());
  Drain();
  EXPECT_EQ(a.received.size(), 1u);
  QueueLList::Statistics shell_stats;
  shell_queue.GetStatistics(&shell_stats);
  EXPECT_EQ(shell_stats.total_count, 0u) << "ids above the unrouted one are not posted";
}

TEST_F(MsgFrameworkTest, ReplyToShellCarriesCookieAndIdentities) {
  Route();
  a.on_dispatch = [&](const Message& request) {
    EXPECT_TRUE(a.Reply(request, Message(TestType(4, 3), 99u)).ok());
  };
  Message request(TestType(4, 1), 1u, 7);
  ASSERT_TRUE(shell.Post(4, std::move(request)).ok());
  Drain();
  Message reply;
  shell_queue.DoWaitNextMessage(&reply);
  EXPECT_EQ(reply.Type(), TestType(4, 3));
  EXPECT_EQ(reply.Cookie(), 7);
  EXPECT_EQ(reply.DestinationId(), 28);
  EXPECT_EQ(reply.SourceId(), 4);
}

TEST_F(MsgFrameworkTest, SequenceWrapsAfter65536Messages) {
  Route();
  for (int i = 0; i < 65536; ++i) {
    ASSERT_TRUE(router.PostExternalAny(4, Message(TestType(4, 1))).ok());
    dispatcher.DispatchOne();
    a.received.clear();
  }
  ASSERT_TRUE(router.PostExternalAny(4, Message(TestType(4, 1))).ok());
  Drain();
  EXPECT_EQ(a.received.at(0).Sequence(), 0);
}

TEST_F(MsgFrameworkTest, StatisticsCountDepthAndPool) {
  Route();
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(router.PostExternalAny(5, Message(TestType(5, 1))).ok());
  QueueLList::Statistics s;
  dispatcher.queue().GetStatistics(&s);
  EXPECT_EQ(s.depth, 3u);
  EXPECT_EQ(s.max_depth, 3u);
  EXPECT_EQ(QueueLList::GlobalQueueDepth(), 3u);
  Drain();
  QueueLList::Statistics sys;
  ASSERT_NE(QueueLList::GetSystemStatistics(&sys), nullptr);
  EXPECT_EQ(sys.depth, 0u);
  EXPECT_EQ(sys.total_count, 3u);
  EXPECT_EQ(sys.max_depth, 3u);
  EXPECT_EQ(QueueLList::GetSystemStatistics(nullptr), nullptr);
  // Elements come back through the free list, not the pool.
  ASSERT_TRUE(router.PostExternalAny(5, Message(TestType(5, 1))).ok());
  EXPECT_EQ(QueueLList::PoolRemaining(), QueueLList::kPoolSize - 3);
  // The pool's high-water mark in the statistics variable the debug shell
  // prints, brought up to date when the variables are read.
  vek::stats::StatVars::UpdateLazyStats();
  const vek::stats::StatVariableBase* peak = vek::stats::StatVars::Find("mf_pool_peak");
  ASSERT_NE(peak, nullptr);
  char text[16];
  peak->to_cstring(text, sizeof(text));
  EXPECT_STREQ(text, "3");
}

TEST_F(MsgFrameworkTest, PoolExhaustionStopsTheFirmwareNamingTheFlood) {
  Route();
  EXPECT_DEATH(
      {
        for (int i = 0; i < 400; ++i) (void)c.Post(5, Message(TestType(5, 2)));
        for (int i = 0; i < 100; ++i) (void)router.PostExternalAny(4, Message(TestType(4, 1)));
        (void)router.PostExternalAny(4, Message(TestType(4, 1)));
      },
      "Crash: Message queue memory pool exhausted, S=Console\\(400\\) D=BtOffload\\(400\\) "
      "M=0x502\\(400\\)");  // NOLINT(number-tables): the printed type
}

TEST_F(MsgFrameworkTest, DispatchToMissingServiceIsDropped) {
  Route();
  pw::log_host::ScopedCapture capture;
  Message orphan(TestType(12, 1));
  orphan.DestinationId(12);
  router.Dispatch(&orphan);
  EXPECT_TRUE(capture.Contains("Service not available"));
}

}  // namespace
}  // namespace vek::msgframework
