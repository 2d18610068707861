// The link service on the simulated MCU against the application processor's
// link driver on the same simulated wire: its two tasks bring the link up,
// the channels carry messages both ways, and every layer counts what it did.

#include "vek/mf_services/ap/ap_korrima_service.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "hardware/cpu/core_wake_lock.h"
#include "krm/platform/frame_check.h"
#include "mcu_link.h"
#include "pellak/link_driver.h"
#include "pellak/sim_port.h"
#include "pw_log/host_sink.h"
#include "pw_thread_freertos/context.h"
#include "pw_thread_freertos/options.h"

namespace vek::mf_services::ap {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr auto kLimit = std::chrono::seconds(60);

// The high-resolution clock of the statistics tests.
uint64_t g_now = 0;

template <size_t... kIndex>
std::array<KorrimaChannelStats, sizeof...(kIndex)> MakeChannelStats(
    std::array<pw::metric::Group, sizeof...(kIndex)>& groups, std::index_sequence<kIndex...>) {
  return {KorrimaChannelStats(groups[kIndex], static_cast<uint8_t>(kIndex))...};
}

template <size_t... kIndex>
std::array<pw::metric::Group, sizeof...(kIndex)> MakeGroups(std::index_sequence<kIndex...>) {
  static const std::array<std::string, sizeof...(kIndex)> names = {
      ("sc" + std::to_string(kIndex))...};
  return {pw::metric::Group(names[kIndex].c_str())...};
}

// Records messages and wakes the test.
class WaitingListener : public PellakTransport::MessageListener {
 public:
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    {
      std::lock_guard lock(mutex_);
      received_.push_back({channel, Bytes(bytes, bytes + size)});
    }
    changed_.notify_all();
    return pw::OkStatus();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return received_.size() >= count; });
  }
  std::vector<std::pair<uint8_t, Bytes>> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<uint8_t, Bytes>> received_;
};

class ApKorrimaServiceTest : public ::testing::Test {
 protected:
  static constexpr size_t kStatsChannels = 34;

  ApKorrimaServiceTest() {
    freertos::test::ResetPort();
    krm::test::ResetSimulatedMcu();
    transport_.Enable();
    service_ = std::make_unique<ApKorrimaService>(
        nullptr, true, &krm::platform::vek::FrameCheck,
        ApKorrimaService::Frames{rx_frame_, {&tx_frames_[0], &tx_frames_[1]}}, &llc_stats_,
        &mac_stats_, channel_stats_, signal_out_, signal_in_, transport_.transport(),
        pellak_group_);
  }
  ~ApKorrimaServiceTest() override {
    service_->Stop();
    if (ap_) ap_->Stop();
    scheduler_.Stop();
  }

  void Start() {
    service_->Start(pw::thread::freertos::Options()
                        .set_name("korrima_main_task")
                        .set_priority(8)
                        .set_static_context(*main_context_),
                    pw::thread::freertos::Options()
                        .set_name("korrima_proxy")
                        .set_priority(7)
                        .set_static_context(*proxy_context_));
    scheduler_.Start(false);
    // The flood below queues its 10 000 INITs at once: room for all of them.
    pellak::LinkDriver::Options options;
    options.send_capacity = 1 << 20;
    ap_ = std::make_unique<pellak::LinkDriver>(port_, std::move(options));
    ap_->Start();
  }

  pw::log_host::ScopedCapture log_;
  hardware::ambiq::apollo5::DigitalInInterrupt initiator_line_{krm::test::kSocToMcuIntPad,
                                                               krm::test::kSocToMcuIntConfig};
  hardware::ambiq::apollo5::DigitalOut responder_line_{krm::test::kMcuToSocWakePad,
                                                       krm::test::kMcuToSocWakeConfig};
  krm::platform::vek::SignalIn signal_in_{initiator_line_};
  krm::platform::vek::SignalOut signal_out_{responder_line_};
  hardware::ambiq::apollo5::KorrimaSpiTransportFullDuplex transport_{1, 2, {}};

  alignas(4) uint8_t rx_frame_[ApKorrimaService::kRxFrameBytes] = {};
  krm_llc_Frame tx_frames_[2] = {};
  pw::metric::Group llc_group_{"llc"};
  pw::metric::Group mac_group_{"mac"};
  pw::metric::Group pellak_group_{"pellak"};
  std::array<pw::metric::Group, kStatsChannels> channel_groups_ =
      MakeGroups(std::make_index_sequence<kStatsChannels>());
  KorrimaLlcStats llc_stats_{llc_group_};
  KorrimaMacStats mac_stats_{mac_group_, [] { return uint64_t{0}; }};
  std::array<KorrimaChannelStats, kStatsChannels> channel_stats_ =
      MakeChannelStats(channel_groups_, std::make_index_sequence<kStatsChannels>());
  std::unique_ptr<ApKorrimaService> service_;

  std::unique_ptr<pw::thread::freertos::StaticContextWithStack<2048>> main_context_ =
      std::make_unique<pw::thread::freertos::StaticContextWithStack<2048>>();
  std::unique_ptr<pw::thread::freertos::StaticContextWithStack<2048>> proxy_context_ =
      std::make_unique<pw::thread::freertos::StaticContextWithStack<2048>>();
  freertos::test::SchedulerThread scheduler_;
  pellak::SimulatedMcuPort port_;
  std::unique_ptr<pellak::LinkDriver> ap_;
};

TEST_F(ApKorrimaServiceTest, BringsTheLinkUpAndCarriesMessagesBothWays) {
  WaitingListener listener;
  ASSERT_TRUE(
      service_->transport().AddMessageListener(MessageService::kBrightness, &listener).ok());
  Start();

  // The INIT exchange, then the MCU's STATUS with its open channels.
  ASSERT_TRUE(ap_->WaitFor(
      [&] { return ap_->stats().frames_received[krm_llc_FrameType_Status] > 0; }, kLimit))
      << log_.Text();
  EXPECT_EQ(llc_stats_.count(krm_llc_Event_InitReceived), 1u);
  EXPECT_GE(llc_stats_.count(krm_llc_Event_InitSent), 1u);

  ap_->OpenChannel(24);
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(24); }, kLimit));
  ASSERT_TRUE(ap_->Send(24, {1, 2, 3}));
  ASSERT_TRUE(ap_->Send(24, {4}));
  ASSERT_TRUE(listener.WaitFor(2));
  EXPECT_EQ(listener.received()[0], (std::pair<uint8_t, Bytes>{24, {1, 2, 3}}));
  EXPECT_EQ(listener.received()[1], (std::pair<uint8_t, Bytes>{24, {4}}));

  const uint8_t reply[] = {5, 6};
  ASSERT_TRUE(service_->transport().SendMessage(24, reply, sizeof(reply)).ok());
  std::optional<pellak::Bytes> back;
  ASSERT_TRUE(ap_->WaitFor([&] { return (back = ap_->Receive(24)).has_value(); }, kLimit));
  EXPECT_EQ(*back, (pellak::Bytes{5, 6}));

  // Channel 0 echoes.
  ap_->OpenChannel(0);
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(0); }, kLimit));
  ASSERT_TRUE(ap_->Send(0, {9, 8}));
  ASSERT_TRUE(ap_->WaitFor([&] { return (back = ap_->Receive(0)).has_value(); }, kLimit));
  EXPECT_EQ(*back, (pellak::Bytes{9, 8}));

  // What each layer counted.
  EXPECT_GT(llc_stats_.count(krm_llc_Event_DataReceived), 0u);
  EXPECT_GT(llc_stats_.count(krm_llc_Event_DataSent), 0u);
  EXPECT_GT(llc_stats_.count(krm_llc_Event_StatusSent), 0u);
  EXPECT_GT(mac_stats_.transfer_success(), 0u);
  // Timing is on. A handshake is timed when the AP lowers its line after a
  // transfer; one raised again at once (seen as a new transaction, under
  // load) ends none, so wait for the link to go quiet once.
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (mac_stats_.handshake_done().count() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(mac_stats_.handshake_done().count(), 0u);
  EXPECT_GE(channel_stats_[24].reads(), 4u);  // two headers, two payloads
  EXPECT_EQ(channel_stats_[24].writes(), 1u);
  EXPECT_EQ(channel_stats_[24].write_duration().count(), 1u);
  EXPECT_EQ(channel_stats_[0].writes(), 1u);
  EXPECT_EQ(service_->adapter().channel_stats(24).ap_tx_msg(), 1u);
  EXPECT_EQ(service_->adapter().channel_stats(0).ap_tx_msg(), 1u);
  EXPECT_TRUE(log_.Contains("In AP Korrima Task."));
  EXPECT_TRUE(log_.Contains("AP Korrima Proxy Task Started"));
  EXPECT_TRUE(log_.Contains("korrima(MCU) - channel 24 status changed: 1"));
}

// Answers every data-link INIT on its channel with an INIT_ACK, as a data
// link does, and counts the answers its channel refused. `hold` runs before
// the first message is handled.
class InitAnswerer : public PellakTransport::MessageListener {
 public:
  InitAnswerer(PellakTransport& transport, std::function<void()> hold)
      : transport_(transport), hold_(std::move(hold)) {}

  pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    if (hold_) std::exchange(hold_, nullptr)();
    if (size == 6 && bytes[0] == 0xF1) {
      const uint8_t ack[] = {0xF2, bytes[1], bytes[2]};
      if (!transport_.SendMessage(channel, ack, sizeof(ack)).ok()) refused_.fetch_add(1);
    }
    {
      std::lock_guard lock(mutex_);
      ++received_;
    }
    changed_.notify_all();
    return pw::OkStatus();
  }
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kLimit, [&] { return received_ >= count; });
  }
  uint32_t refused() const { return refused_.load(); }

 private:
  PellakTransport& transport_;
  std::function<void()> hold_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t received_ = 0;
  std::atomic<uint32_t> refused_{0};
};

// A program on the application processor floods the RPC channel with
// data-link INITs and never reads. The MCU takes every INIT; its answers
// queue up to the channel's cap and the rest are refused and counted; the
// pool keeps room for the other channels, which go on working; once the
// program reads, the queued answers arrive.
TEST_F(ApKorrimaServiceTest, AnInitFloodFromAPeerThatNeverReadsStaysWithinTheSendQueueCap) {
  constexpr uint32_t kInits = 10000;
  constexpr uint8_t kRpc = 22;
  // The MCU's reader stalls at the first INIT until the MCU has announced its
  // receive side full, whatever the speed of either end.
  InitAnswerer answerer(service_->transport(), [this] {
    ap_->WaitFor([&] { return ap_->stats().mcu_full > 0; }, kLimit);
  });
  ASSERT_TRUE(service_->transport().AddMessageListener(MessageService::kRpc0, &answerer).ok());
  Start();
  ap_->OpenChannel(kRpc);
  ap_->OpenChannel(0);
  ASSERT_TRUE(ap_->WaitFor([&] { return ap_->IsConnected(kRpc) && ap_->IsConnected(0); }, kLimit));

  for (uint32_t n = 0; n < kInits; ++n) {
    const uint8_t init[] = {0xF1, static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 5, 0xEE,
                            0x02};
    ASSERT_TRUE(ap_->Send(kRpc, init, sizeof(init)));
  }
  ASSERT_TRUE(answerer.WaitFor(kInits)) << "the MCU stopped taking INITs";

  PellakAdapter& adapter = service_->adapter();
  const size_t cap_bytes = size_t{kSendQueueCapBlocks} * SendQueues::kBlockBytes;
  EXPECT_LE(adapter.send_queue_bytes(kRpc), cap_bytes);
  EXPECT_GE(adapter.send_pool_free_blocks(), SendQueues::kBlocks - kSendQueueCapBlocks);
  EXPECT_GT(answerer.refused(), 0u);
  EXPECT_EQ(adapter.channel_stats(kRpc).ap_tx_err(), answerer.refused());
  EXPECT_TRUE(log_.Contains("korrima(MCU) - channel 22 send queue full"));
  EXPECT_GT(ap_->stats().mcu_full, 0u) << "the MCU's full state held this end back";

  // The link still carries the other channels.
  ASSERT_TRUE(ap_->Send(0, {7, 7}));
  std::optional<pellak::Bytes> back;
  ASSERT_TRUE(ap_->WaitFor([&] { return (back = ap_->Receive(0)).has_value(); }, kLimit));
  EXPECT_EQ(*back, (pellak::Bytes{7, 7}));

  // The program reads at last: every answer that was queued arrives.
  uint32_t acks = 0;
  const uint32_t expected = kInits - answerer.refused();
  ASSERT_TRUE(ap_->WaitFor(
      [&] {
        while (auto m = ap_->Receive(kRpc)) acks += (*m)[0] == 0xF2 ? 1 : 0;
        return acks == expected;
      },
      kLimit))
      << acks << " of " << expected;
  // The MCU runs its channel callbacks in order, a write's end before a
  // read's: once it has handed on a message sent after the last answer
  // arrived, it is done with the answers' writes.
  ASSERT_TRUE(ap_->Send(kRpc, {0x00}));
  ASSERT_TRUE(answerer.WaitFor(kInits + 1));
  EXPECT_EQ(adapter.send_queue_bytes(kRpc), 0u);
  EXPECT_EQ(adapter.send_pool_free_blocks(), SendQueues::kBlocks);
  EXPECT_EQ(ap_->stats().reinitialisations, 0u);
}

TEST(ApKorrimaServiceCallbacks, LinkEventsAreCountedAndLogged) {
  pw::log_host::ScopedCapture log;
  pw::metric::Group llc_group("llc");
  pw::metric::Group mac_group("mac");
  KorrimaLlcStats llc(llc_group);
  g_now = 0;
  KorrimaMacStats mac(mac_group, [] { return g_now; });

  // The counters of LLC events 0-10; 11 and above change none.
  for (uint32_t e = 0; e <= 12; ++e) llc.UpdateStats(static_cast<krm_llc_ClientEvent>(e));
  for (uint32_t e = 0; e <= 10; ++e) {
    EXPECT_EQ(llc.count(static_cast<krm_llc_ClientEvent>(e)), 1u) << e;
  }

  // MAC timings only while enabled; counters always.
  mac.UpdateStats(krm_mac_Opcode_ResponderSignalLowered);
  g_now = 600;
  mac.UpdateStats(krm_mac_Opcode_TransactionEnded);
  mac.UpdateStats(krm_mac_Opcode_TransactionCompleted);
  EXPECT_EQ(mac.handshake_done().count(), 0u);
  EXPECT_EQ(mac.transfer_success(), 1u);
  mac.SetEnabled(true);
  mac.UpdateStats(krm_mac_Opcode_ResponderSignalLowered);
  g_now = 1200;
  mac.UpdateStats(krm_mac_Opcode_TransactionEnded);
  EXPECT_EQ(mac.handshake_done().count(), 1u);
  EXPECT_EQ(mac.handshake_done().max(), 100u);  // 600 ticks of 6 MHz

  ApKorrimaService::MacCallback(nullptr, krm_mac_Opcode_TimerExpired,
                                krm_mac_Responder_State_WaitInitiatorReady, 8);
  EXPECT_TRUE(log.Contains("Timer expired!: state: 2, flags: 8"));
}

TEST(MinMaxAvgMetrics, KeepsCountMinimumMaximumAndAverage) {
  pw::metric::Group group("g");
  MinMaxAvgMetrics metrics(group, "n", "min", "max", "avg");
  for (uint32_t v : {5u, 3u, 9u}) metrics.AddValue(v);
  EXPECT_EQ(metrics.count(), 3u);
  EXPECT_EQ(metrics.min(), 3u);
  EXPECT_EQ(metrics.max(), 9u);
  EXPECT_NEAR(metrics.average(), 5.667f, 0.001f);
}

TEST(ApKorrimaServiceCallbacks, TheWakeLockIsHeldWhileTheLinkIsBusy) {
  int context = 0;
  auto held = [] { return hardware::cpu::CoreWakeManager::Instance().held_mask() != 0; };
  ApKorrimaService::PmIdleCallback(&context, krm_mac_kBusy);
  EXPECT_TRUE(held());
  ApKorrimaService::PmIdleCallback(&context, krm_mac_kIdle);
  EXPECT_FALSE(held());
}

}  // namespace
}  // namespace vek::mf_services::ap
