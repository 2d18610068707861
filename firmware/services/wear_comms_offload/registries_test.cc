#include "vek/mf_services/wear_comms_offload/registries.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "testing/pools.h"

namespace vek::mf_services::wear_comms_offload {
namespace {

class TestLocalEndpoint final : public LocalEndpoint {
 public:
  using LocalEndpoint::LocalEndpoint;
  pw::Status OnDataReceived(UniquePtr<RxMessage>) override { return pw::OkStatus(); }
};

TEST(EndpointRegistry, CapacityDuplicatesAndLookups) {
  pw::log_host::ScopedCapture logs;
  EndpointRegistry<LocalEndpoint> registry;
  std::vector<TestLocalEndpoint> endpoints;
  endpoints.reserve(6);
  for (uint32_t i = 0; i < 6; ++i) {
    endpoints.emplace_back(i + 1, "/mcu/e" + std::to_string(i), "pkg", "digest");
  }
  for (int i = 0; i < 5; ++i) ASSERT_EQ(registry.RegisterEndpoint(&endpoints[i]), pw::OkStatus());
  EXPECT_EQ(registry.RegisterEndpoint(&endpoints[5]), pw::Status::ResourceExhausted());
  EXPECT_TRUE(logs.Contains("Cannot add Endpoint: maximum endpoints registered."));
  EXPECT_EQ(registry.RegisterEndpoint(nullptr), pw::Status::InvalidArgument());

  ASSERT_EQ(registry.UnregisterEndpoint("/mcu/e4"), pw::OkStatus());
  EXPECT_EQ(registry.UnregisterEndpoint("/mcu/e4"), pw::Status::NotFound());
  // The same id number, or the same id, is refused.
  TestLocalEndpoint same_number(2, "/mcu/other", "pkg", "digest");
  TestLocalEndpoint same_id(99, "/mcu/e0", "pkg", "digest");
  EXPECT_EQ(registry.RegisterEndpoint(&same_number), pw::Status::AlreadyExists());
  EXPECT_EQ(registry.RegisterEndpoint(&same_id), pw::Status::AlreadyExists());

  EXPECT_EQ(*registry.GetEndpointByIdNum(3), &endpoints[2]);
  EXPECT_EQ(*registry.GetEndpoint("/mcu/e1"), &endpoints[1]);
  EXPECT_EQ(registry.GetEndpointByIdNum(42).status(), pw::Status::NotFound());
  ASSERT_EQ(registry.SetEndpointIdNum("/mcu/e1", 42), pw::OkStatus());
  EXPECT_TRUE(logs.Contains("Overwriting the id num (2) for endpoint /mcu/e1 to: 42"));
  EXPECT_EQ(*registry.GetEndpointByIdNum(42), &endpoints[1]);
  EXPECT_EQ(registry.SetEndpointIdNum("/mcu/none", 1), pw::Status::NotFound());
}

TEST(EndpointRegistry, IdNumberZeroMayRepeat) {
  pw::log_host::ScopedCapture logs;
  EndpointRegistry<RemoteEndpoint> registry;
  RemoteEndpoint a(0, "/android/a", "", ""), b(0, "/android/b", "", "");
  ASSERT_EQ(registry.RegisterEndpoint(&a), pw::OkStatus());
  EXPECT_EQ(registry.RegisterEndpoint(&b), pw::OkStatus());
  ASSERT_EQ(registry.SetEndpointIdNum("/android/b", 8), pw::OkStatus());
  EXPECT_TRUE(logs.Contains("Setting id num for endpoint /android/b to: 8"));
}

TEST(RemoteEndpointRegistry, PoolRunsOutFirstAndRefusalsGiveObjectsBack) {
  pw::log_host::ScopedCapture logs;
  testing::Pools pools;
  RemoteEndpointRegistry registry(pools.remote_endpoints);
  EXPECT_EQ(registry.RegisterRemoteEndpoint(1, "/android/a", "p", "d"), pw::OkStatus());
  // A duplicate id is refused by the registry and its object returned.
  EXPECT_EQ(registry.RegisterRemoteEndpoint(2, "/android/a", "p", "d"),
            pw::Status::AlreadyExists());
  EXPECT_EQ(pools.remote_endpoints.in_use(), 1u);
  for (uint32_t i = 2; i <= 5; ++i) {
    ASSERT_EQ(registry.RegisterRemoteEndpoint(i, "/android/" + std::to_string(i), "p", "d"),
              pw::OkStatus());
  }
  EXPECT_EQ(registry.RegisterRemoteEndpoint(6, "/android/6", "p", "d"),
            pw::Status::ResourceExhausted());
  EXPECT_TRUE(logs.Contains("No memory left to allocate Remote Endpoint"));
  ASSERT_EQ(registry.UnregisterRemoteEndpoint("/android/3"), pw::OkStatus());
  EXPECT_EQ(pools.remote_endpoints.in_use(), 4u);
}

class RecordingListener final : public RemoteEndpointListenerInterface {
 public:
  RecordingListener(std::vector<std::string>& calls, std::string name)
      : calls_(calls), name_(std::move(name)) {}
  void OnWearCommsOffloadReady() override { calls_.push_back(name_ + " ready"); }
  void OnWearCommsOffloadUnavailable() override { calls_.push_back(name_ + " unavailable"); }
  void OnWearCommsOffloadTxBlocked() override { calls_.push_back(name_ + " blocked"); }
  void OnWearCommsOffloadTxUnblocked() override { calls_.push_back(name_ + " unblocked"); }

 private:
  std::vector<std::string>& calls_;
  std::string name_;
};

TEST(ListenerRegistry, AlertsInRegistrationOrderUpToFive) {
  pw::log_host::ScopedCapture logs;
  std::vector<std::string> calls;
  RecordingListener a(calls, "a"), b(calls, "b");
  ListenerRegistry registry;
  ASSERT_EQ(registry.RegisterListener(&b), pw::OkStatus());
  ASSERT_EQ(registry.RegisterListener(&a), pw::OkStatus());
  registry.AlertListenersOnWearCommsReady();
  registry.AlertListenersOnWearCommsTxBlocked();
  EXPECT_EQ(calls, (std::vector<std::string>{"b ready", "a ready", "b blocked", "a blocked"}));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(registry.RegisterListener(&a), pw::OkStatus());
  EXPECT_EQ(registry.RegisterListener(&b), pw::Status::ResourceExhausted());
  ASSERT_EQ(registry.UnregisterListener(&b), pw::OkStatus());
  EXPECT_EQ(registry.UnregisterListener(&b), pw::OkStatus());
  EXPECT_TRUE(logs.Contains("Listener already unregistered"));
}

TEST(MessageQueue, AThirdFrameDropsTheOldest) {
  testing::Pools pools;
  TxMessageQueue queue(7);
  std::vector<TxMessage*> frames;
  for (int i = 0; i < 3; ++i) {
    UniquePtr<TxMessage> frame = pools.NewTxMessage(8);
    frames.push_back(frame.get());
    EXPECT_EQ(queue.Enqueue(std::move(frame)), i < 2 ? pw::OkStatus() : pw::Status::DataLoss());
  }
  EXPECT_EQ(pools.tx_messages.in_use(), 2u);  // the first one was freed
  EXPECT_EQ(queue.Pop()->get(), frames[1]);
  EXPECT_EQ(queue.Pop()->get(), frames[2]);
  EXPECT_EQ(queue.Pop().status(), pw::Status::NotFound());
}

TEST(TxMessageQueueRegistry, RoundRobinServesEachNonEmptyQueueInTurn) {
  testing::Pools pools;
  TxMessageQueueRegistry registry(pools.tx_queues);
  EXPECT_EQ(registry.NextAvailableTxQueue().status(), pw::Status::NotFound());
  for (uint32_t id : {1u, 2u, 3u})
    ASSERT_EQ(registry.RegisterNewTxMessageQueue(id), pw::OkStatus());
  EXPECT_EQ(registry.NextAvailableTxQueue().status(), pw::Status::NotFound());
  ASSERT_EQ(registry.AddEntryToTxQueue(1, pools.NewTxMessage(8)), pw::OkStatus());
  ASSERT_EQ(registry.AddEntryToTxQueue(3, pools.NewTxMessage(8)), pw::OkStatus());
  EXPECT_EQ(registry.AddEntryToTxQueue(9, pools.NewTxMessage(8)), pw::Status::NotFound());
  std::vector<uint32_t> served;
  for (int i = 0; i < 4; ++i) served.push_back(*registry.NextAvailableTxQueue());
  EXPECT_EQ(served, (std::vector<uint32_t>{1, 3, 1, 3}));

  ASSERT_TRUE(registry.PopEntryFromTxQueue(1).ok());
  EXPECT_EQ(*registry.NextAvailableTxQueue(), 3u);
  EXPECT_EQ(*registry.NextAvailableTxQueue(), 3u);
  registry.ClearAllTxMessageQueues();
  EXPECT_EQ(registry.NextAvailableTxQueue().status(), pw::Status::NotFound());
  EXPECT_EQ(pools.tx_messages.in_use(), 0u);
}

TEST(TxMessageQueueRegistry, TenQueuesAndDuplicateIdsRemovedTogether) {
  testing::Pools pools;
  TxMessageQueueRegistry registry(pools.tx_queues);
  ASSERT_EQ(registry.RegisterNewTxMessageQueue(5), pw::OkStatus());
  ASSERT_EQ(registry.RegisterNewTxMessageQueue(5), pw::OkStatus());
  for (uint32_t id = 10; id < 18; ++id)
    ASSERT_EQ(registry.RegisterNewTxMessageQueue(id), pw::OkStatus());
  EXPECT_EQ(registry.RegisterNewTxMessageQueue(99), pw::Status::ResourceExhausted());
  ASSERT_EQ(registry.AddEntryToTxQueue(5, pools.NewTxMessage(8)), pw::OkStatus());
  ASSERT_EQ(registry.UnregisterTxMessageQueue(5), pw::OkStatus());
  EXPECT_EQ(registry.UnregisterTxMessageQueue(5), pw::Status::NotFound());
  EXPECT_EQ(pools.tx_queues.in_use(), 8u);
  EXPECT_EQ(pools.tx_messages.in_use(), 0u);
  EXPECT_EQ(registry.RegisterNewTxMessageQueue(99), pw::OkStatus());
}

}  // namespace
}  // namespace vek::mf_services::wear_comms_offload
