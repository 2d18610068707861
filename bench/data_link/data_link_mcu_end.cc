// The MCU's end of the data-link session benchmark, in a process of its own
// (the MCU's kernel and the application processor's programs use different
// clock and lock back ends): the link service on the simulated MCU (its
// main and proxy tasks with the firmware's thread options), the data links'
// worker on "ap_service_queue", and the render link's data link as the
// firmware builds it (message service 4, channel 18, packets of 4096 bytes
// each way, two received packets queued). Beside it, the application
// processor's link driver on the simulated wire with its channel nodes
// under the path root (VEK_SIM_ROOT), as the simulated watch serves them.
//
// Commands, one per line on standard input, each answered by one line on
// standard output:
//   raw      closes the render link's session (if open) and counts the
//            channel's messages itself: a message starting with 'E' is
//            answered on the channel with 'A' and the count of messages
//            taken since the last answer (4 bytes, little-endian).
//            Answer "ok".
//   session  stops counting and opens the render link's session; its
//            client reads every packet and drops it, and answers a packet
//            starting with 'E' with a packet of 'A' and the count of
//            packets read since the last answer. Answer "ok".
//   stats    "transactions <n> data_to_mcu <n> data_from_mcu <n> cpu_us <n>
//            switches <n>": the link driver's transactions and DATA frames
//            each way, and the CPU time and context switches of this
//            process's threads, since start.
//   quit     ends the process.
// "ready" is printed once the link is up and the nodes are served.

#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "freertos_test_port.h"
#include "krm/platform/frame_check.h"
#include "mcu_link.h"
#include "pellak/channel_nodes.h"
#include "pellak/link_driver.h"
#include "pellak/sim_port.h"
#include "pw_thread/thread.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/mf_services/ap/ap_korrima_service.h"
#include "vek/mf_services/pellak_data_link/pellak_data_link_worker_service.h"
#include "vek/msgframework/router.h"

namespace {

using vek::mf_services::ap::ApKorrimaService;
using vek::mf_services::ap::MessageService;
using vek::mf_services::ap::PellakTransport;
using vek::shared::data_link::DataLink;
using vek::shared::data_link::McuPellakDataLink;

// The render link's packets (the display-offload link's largest datagram).
constexpr size_t kRenderPacketBytes = 4096;
using RenderLink =
    vek::shared::data_link::McuPellakDataLinkWithStorage<kRenderPacketBytes, kRenderPacketBytes, 2>;
constexpr MessageService kRenderService = MessageService::kRender;
constexpr uint8_t kRenderChannel = vek::mf_services::ap::ChannelOf(kRenderService);

uint16_t SessionId() {
  static std::atomic<uint16_t> next{0x4100};
  return next.fetch_add(1);
}

void PutCount(uint8_t* out, uint32_t count) {
  out[0] = 'A';
  for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<uint8_t>(count >> (8 * i));
}

// Counts the channel's messages while no session is open.
class RawCounter : public PellakTransport::MessageListener {
 public:
  explicit RawCounter(PellakTransport& transport) : transport_(transport) {}
  pw::Status DoOnMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    ++count_;
    if (size > 0 && bytes[0] == 'E') {
      uint8_t answer[5];
      PutCount(answer, count_);
      count_ = 0;
      return transport_.SendMessage(channel, answer, sizeof(answer));
    }
    return pw::OkStatus();
  }

 private:
  PellakTransport& transport_;
  uint32_t count_ = 0;  // the receive thread's
};

// Reads every packet of the session and drops it. As the render link's
// own client does, it opens the link again when a session ends (the peer
// started a new one) unless it closed the link itself.
class DroppingClient : public DataLink::Client {
 public:
  explicit DroppingClient(McuPellakDataLink& link) : link_(link) {}

  void Open() {
    closing_ = false;
    link_.Open(*this);
  }
  void Close() {
    closing_ = true;
    link_.Close();
  }

  void HandleConnectionStatus(bool connected) override {
    count_ = 0;
    if (connected) {
      (void)link_.Read(buffer_);
    } else if (!closing_) {
      link_.Open(*this);
    }
  }
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    if (!result.ok()) return;
    ++count_;
    const bool end = !result->empty() && (*result)[0] == std::byte{'E'};
    (void)link_.Read(buffer_);
    if (!end) return;
    std::optional<pw::multibuf::MultiBuf> answer = link_.GetWriteBuffer(5);
    if (!answer.has_value()) {
      std::fprintf(stderr, "data_link_mcu_end: no write buffer for the answer\n");
      return;
    }
    PutCount(reinterpret_cast<uint8_t*>(answer->ContiguousSpan()->data()), count_);
    count_ = 0;
    (void)link_.Write(std::move(*answer));
  }
  void HandleWriteResult(pw::Status) override {}

 private:
  McuPellakDataLink& link_;
  std::array<std::byte, kRenderPacketBytes> buffer_{};
  std::atomic<bool> closing_{false};
  uint32_t count_ = 0;
};

template <size_t... kIndex>
std::array<vek::mf_services::ap::KorrimaChannelStats, sizeof...(kIndex)> MakeChannelStats(
    std::array<pw::metric::Group, sizeof...(kIndex)>& groups, std::index_sequence<kIndex...>) {
  return {
      vek::mf_services::ap::KorrimaChannelStats(groups[kIndex], static_cast<uint8_t>(kIndex))...};
}
template <size_t... kIndex>
std::array<pw::metric::Group, sizeof...(kIndex)> MakeGroups(std::index_sequence<kIndex...>) {
  static const std::array<std::string, sizeof...(kIndex)> names = {
      ("sc" + std::to_string(kIndex))...};
  return {pw::metric::Group(names[kIndex].c_str())...};
}
constexpr size_t kStatsChannels = 34;

// The MCU's side of the link, as the composition root assembles it.
struct McuEnd {
  McuEnd() {
    vek::freertos::test::ResetPort();
    vek::freertos::test::SetRecording(false);
    krm::test::ResetSimulatedMcu();
    transport.Enable();
    service = std::make_unique<ApKorrimaService>(
        nullptr, false, &krm::platform::vek::FrameCheck,
        ApKorrimaService::Frames{rx_frame, {&tx_frames[0], &tx_frames[1]}}, &llc_stats, &mac_stats,
        channel_stats, signal_out, signal_in, transport.transport(), pellak_group);
    link = std::make_unique<RenderLink>(worker, service->transport(), kRenderService,
                                        kRenderChannel, SessionId);
    client = std::make_unique<DroppingClient>(*link);
    raw = std::make_unique<RawCounter>(service->transport());
  }

  vek::hardware::ambiq::apollo5::DigitalInInterrupt initiator_line{krm::test::kSocToMcuIntPad,
                                                                   krm::test::kSocToMcuIntConfig};
  vek::hardware::ambiq::apollo5::DigitalOut responder_line{krm::test::kMcuToSocWakePad,
                                                           krm::test::kMcuToSocWakeConfig};
  krm::platform::vek::SignalIn signal_in{initiator_line};
  krm::platform::vek::SignalOut signal_out{responder_line};
  vek::hardware::ambiq::apollo5::KorrimaSpiTransportFullDuplex transport{1, 2, {}};
  alignas(4) uint8_t rx_frame[ApKorrimaService::kRxFrameBytes] = {};
  krm_llc_Frame tx_frames[2] = {};
  pw::metric::Group llc_group{"llc"};
  pw::metric::Group mac_group{"mac"};
  pw::metric::Group pellak_group{"pellak"};
  std::array<pw::metric::Group, kStatsChannels> channel_groups =
      MakeGroups(std::make_index_sequence<kStatsChannels>());
  vek::mf_services::ap::KorrimaLlcStats llc_stats{llc_group};
  vek::mf_services::ap::KorrimaMacStats mac_stats{mac_group, [] { return uint64_t{0}; }};
  std::array<vek::mf_services::ap::KorrimaChannelStats, kStatsChannels> channel_stats =
      MakeChannelStats(channel_groups, std::make_index_sequence<kStatsChannels>());
  std::unique_ptr<ApKorrimaService> service;

  vek::msgframework::Router router;
  std::array<vek::shared::data_link::McuPellakDataLinkWorker::Client*, 8> worker_slots{};
  vek::mf_services::pellak_data_link::PellakDataLinkWorkerService worker{worker_slots};
  std::array<vek::msgframework::Service*, 1> ap_services{&worker};
  vek::msgframework::QueueDispatcher ap_dispatcher{"ap_service_queue", router, ap_services};
  std::unique_ptr<RenderLink> link;
  std::unique_ptr<DroppingClient> client;
  std::unique_ptr<RawCounter> raw;
  vek::freertos::test::SchedulerThread scheduler;
};

}  // namespace

int main() {
  // Answers go to standard output as it came; log lines go with the errors.
  std::FILE* answers = ::fdopen(::dup(1), "w");
  if (answers == nullptr || ::dup2(2, 1) < 0) return 1;
  static McuEnd mcu;
  mcu.ap_dispatcher.AddServiceRoutes();
  mcu.service->Start(vek::device::palvine::system::ApKorrimaThreadOptions(),
                     vek::device::palvine::system::ApKorrimaProxyThreadOptions());
  pw::thread::DetachedThread(vek::device::palvine::system::ApTaskThreadOptions(),
                             [] { mcu.ap_dispatcher.Run(); });
  mcu.scheduler.Start(false);

  // The application processor's link driver and its nodes.
  pellak::SimulatedMcuPort port;
  pellak::LinkDriver driver(port, pellak::LinkDriver::Options{});
  pellak::ChannelNodes nodes(driver);
  driver.Start();
  if (!nodes.Start()) {
    std::fprintf(stderr, "data_link_mcu_end: the channel nodes could not be created\n");
    return 1;
  }
  if (!driver.WaitFor(
          [&] { return driver.stats().frames_received[krm_llc_FrameType_Status] > 0; })) {
    std::fprintf(stderr, "data_link_mcu_end: the link did not come up\n");
    return 1;
  }
  if (!mcu.service->transport().AddMessageListener(kRenderService, mcu.raw.get()).ok()) return 1;
  bool raw = true;
  std::fprintf(answers, "ready\n");
  std::fflush(answers);

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line == "raw") {
      if (!raw) {
        mcu.client->Close();
        while (mcu.link->link_state() != McuPellakDataLink::LinkState::kClosed) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!mcu.service->transport().AddMessageListener(kRenderService, mcu.raw.get()).ok()) {
          return 1;
        }
        raw = true;
      }
      std::fprintf(answers, "ok\n");
    } else if (line == "session") {
      if (raw) {
        mcu.service->transport().RemoveMessageListener(kRenderService, mcu.raw.get());
        mcu.client->Open();
        raw = false;
      }
      std::fprintf(answers, "ok\n");
    } else if (line == "stats") {
      const pellak::LinkStats stats = driver.stats();
      rusage usage{};
      ::getrusage(RUSAGE_SELF, &usage);
      const auto us = [](const timeval& t) {
        return static_cast<unsigned long long>(t.tv_sec) * 1000000ull +
               static_cast<unsigned long long>(t.tv_usec);
      };
      std::fprintf(answers,
                   "transactions %llu data_to_mcu %llu data_from_mcu %llu cpu_us %llu switches "
                   "%llu\n",
                   static_cast<unsigned long long>(stats.transactions),
                   static_cast<unsigned long long>(stats.frames_sent[krm_llc_FrameType_Data]),
                   static_cast<unsigned long long>(stats.frames_received[krm_llc_FrameType_Data]),
                   us(usage.ru_utime) + us(usage.ru_stime),
                   static_cast<unsigned long long>(usage.ru_nvcsw + usage.ru_nivcsw));
    } else if (line == "quit") {
      break;
    } else {
      std::fprintf(answers, "unknown\n");
    }
    std::fflush(answers);
  }
  std::fflush(answers);
  // The kernel's tasks run on: leave without unwinding them.
  std::_Exit(0);
}
