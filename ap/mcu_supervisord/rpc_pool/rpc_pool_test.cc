// The RPC link pool and scoped RPC connections against a scripted MCU.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <future>

#include "android/log_capture.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/rpc_pool/data_link_pool.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_rpc/internal/packet.h"
#include "scripted_mcu.h"

namespace mcu_supervisord {
namespace {

using pw::rpc::internal::Packet;
using pw::rpc::internal::PacketType;
using vek::shared::data_link::VekDataLink;
using vek::shared::data_link::testing::AutoMcu;
using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeNodes;
using namespace std::chrono_literals;

void Advance(pw::chrono::SystemClock::duration d) {
  hostsim::VirtualClock::Get().AdvanceBy(
      pw::chrono::stl::ToVirtualTicksRoundingUp(pw::chrono::SystemClock::time_point(d)));
}

// Answers every request with its own payload.
std::optional<Bytes> Echo(const Bytes& request_bytes) {
  pw::Result<Packet> request = Packet::FromBuffer(request_bytes);
  if (!request.ok() || request->type() != PacketType::kRequest) return std::nullopt;
  Packet response(PacketType::kResponse, request->channel_id(), request->service_id(),
                  request->method_id(), request->call_id(), request->payload());
  Bytes bytes(response.EncodedSize());
  (void)response.Encode(bytes);
  return bytes;
}

class PoolTest : public ::testing::Test {
 protected:
  PoolTest() { hostsim::VirtualClock::Get().Reset(); }
  pw::chrono::stl::ScopedVirtualClock virtual_time_;
  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  DataLinkPool pool_{{VekDataLink::kRpc0, VekDataLink::kRpc1}, nodes_};
};

TEST_F(PoolTest, LendsRpc0ThenRpc1AndBlocksAThirdBorrowerUntilOneReturns) {
  auto first = pool_.TryGetBorrowedDataLink(std::nullopt);
  auto second = pool_.TryGetBorrowedDataLink(std::nullopt);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->id(), VekDataLink::kRpc0);
  EXPECT_EQ(second->id(), VekDataLink::kRpc1);
  EXPECT_EQ(pool_.TryGetBorrowedDataLink(std::nullopt), nullptr);

  auto third = std::async(std::launch::async, [&] { return pool_.TryGetBorrowedDataLink(10s); });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  Advance(9s);
  EXPECT_EQ(third.wait_for(0s), std::future_status::timeout);
  first.reset();
  auto loan = third.get();
  ASSERT_NE(loan, nullptr);
  EXPECT_EQ(loan->id(), VekDataLink::kRpc0);

  // Nobody returns one within the time-out.
  auto fourth = std::async(std::launch::async, [&] { return pool_.TryGetBorrowedDataLink(10s); });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  Advance(10s);
  EXPECT_EQ(fourth.get(), nullptr);
}

TEST_F(PoolTest, ReturnedLinksQueueBehindFreeOnes) {
  auto rpc0 = pool_.TryGetBorrowedDataLink(std::nullopt);
  rpc0.reset();
  EXPECT_EQ(pool_.TryGetBorrowedDataLink(std::nullopt)->id(), VekDataLink::kRpc1);
}

TEST_F(PoolTest, ScopedConnectionCallsTheMcuAndGivesTheLinkBack) {
  nodes_.AddNode("/dev/pellak_rpc0");
  std::unique_ptr<AutoMcu> mcu;
  auto serve = std::thread([&] {
    mcu = std::make_unique<AutoMcu>(nodes_.TakePeer("/dev/pellak_rpc0"), 0x777, 5, 750, Echo);
  });
  auto connection = ScopedConnection::Create(pool_, "SettingsService", 10s, 22, 750);
  serve.join();
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->link_id(), VekDataLink::kRpc0);

  for (const char* text : {"first", "second"}) {
    std::promise<std::string> answer;
    pw::rpc::RawUnaryReceiver call;
    ASSERT_EQ(connection->client().InvokeUnary(
                  call, connection->channel(), 0x1234, 0x5678,
                  pw::ConstByteSpan(reinterpret_cast<const std::byte*>(text), strlen(text)),
                  [&](pw::ConstByteSpan payload, pw::Status) {
                    answer.set_value(
                        std::string(reinterpret_cast<const char*>(payload.data()), payload.size()));
                  },
                  [&](pw::Status) { answer.set_value("error"); }),
              pw::OkStatus());
    EXPECT_EQ(answer.get_future().get(), text);
  }
  connection.reset();
  mcu.reset();
  // Both links are free again, RPC0 behind RPC1.
  EXPECT_EQ(pool_.TryGetBorrowedDataLink(std::nullopt)->id(), VekDataLink::kRpc1);
}

TEST_F(PoolTest, SilentMcuRunsIntoTheDeadlineAndTheLinkGoesBack) {
  nodes_.AddNode("/dev/pellak_rpc0");
  auto created = std::async(std::launch::async, [&] {
    return ScopedConnection::Create(pool_, "WakeLockRpc", 7s, 22, 750);
  });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  Advance(7s);
  EXPECT_EQ(created.get(), nullptr);
  EXPECT_TRUE(log_.Contains("Failed to open WakeLockRpc connection: DEADLINE_EXCEEDED"));
  auto a = pool_.TryGetBorrowedDataLink(std::nullopt);
  auto b = pool_.TryGetBorrowedDataLink(std::nullopt);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
}

TEST_F(PoolTest, OpenFailureEndsTheWaitEarly) {
  // No node: the link reports a closed status at once.
  auto connection = ScopedConnection::Create(pool_, "SnapshotRpc", 10s, 22, 750);
  EXPECT_EQ(connection, nullptr);
  EXPECT_TRUE(log_.Contains("Failed to open SnapshotRpc connection: UNAVAILABLE"));
}

TEST_F(PoolTest, NoLinkOrALateLoanGivesNull) {
  auto a = pool_.TryGetBorrowedDataLink(std::nullopt);
  auto b = pool_.TryGetBorrowedDataLink(std::nullopt);
  auto created = std::async(std::launch::async, [&] {
    return ScopedConnection::Create(pool_, "SysPropSync", 10s, 22, 750);
  });
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
  Advance(10s);
  EXPECT_EQ(created.get(), nullptr);
  EXPECT_TRUE(log_.Contains("No available Data Link from pool for SysPropSync RPC connection"));
}

}  // namespace
}  // namespace mcu_supervisord
