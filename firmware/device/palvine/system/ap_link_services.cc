/*
 * Builds the objects that talk to the application processor: the RPC server with its two links,
 * the log stream and the time-sync service. GetPwRpcServer gathers the services and takes the
 * links from GetPwRpcServerDataLinkRpcConfig. These getters build on the first call and return the
 * same objects afterwards, whatever the later arguments are; only GetTimeSyncService applies its
 * argument again. The links and the log stream get their session ids from NewDataLinkSessionId,
 * which uses the clock until UseRandomGeneratorForSessionIds has supplied a generator.
 */
#include "vek/device/palvine/ap_link_services.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <new>
#include <utility>

#include "pw_metric/metric.h"
#include "pw_rpc/echo_service.h"
#include "vek/chrono/steady_clock.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/device/palvine/adsp_link.h"
#include "vek/hardware/ambiq/apollo5/wake_lock_service.h"
#include "vek/log/log.h"
#include "vek/log/log_tracker.h"
#include "vek/rpc_services/build_info_rpc_service.h"
#include "vek/rpc_services/debug_log_rpc_service.h"
#include "vek/rpc_services/settings/settings_service.h"
#include "vek/shared/data_link/links.h"

namespace vek::device::palvine::system {
namespace {

using shared::data_link::DataLinkRpcConfig;
using shared::data_link::kRpcPacketBytes;
using shared::data_link::McuPellakDataLinkWithStorage;
using shared::data_link::McuPellakDataLinkWorker;
using RpcLink = McuPellakDataLinkWithStorage<kRpcPacketBytes, kRpcPacketBytes,
                                             shared::data_link::kMcuRpcReceiveSlots>;

using mf_services::ap::ChannelOf;
using mf_services::ap::MessageService;
// The Pigweed RPC channel the application processor calls both RPC links
// as: the "rpc0" link's channel.
constexpr uint32_t kApRpcChannelId = ChannelOf(MessageService::kRpc0);

// Built in static storage on first use and never destroyed: the links live
// as long as the firmware, also through a host program's exit.
template <typename T>
class Forever {
 public:
  template <typename... Args>
  explicit Forever(Args&&... args) {
    new (storage_) T(std::forward<Args>(args)...);
  }
  // The launder is needed because a pointer to the byte array does not by itself point to the T
  // constructed in it.
  T& get() { return *std::launder(reinterpret_cast<T*>(storage_)); }

 private:
  // A byte array has a trivial destructor, so a static Forever registers nothing to run at exit.
  // The alignas is what makes the placement new valid for T.
  alignas(T) std::byte storage_[sizeof(T)];
};

}  // namespace

namespace {
std::atomic<hardware::RandomGenerator*> g_session_id_random{nullptr};
}  // namespace

// The release store pairs with the acquire load in NewDataLinkSessionId: a thread that sees the
// pointer also sees the generator's earlier set-up. Only the pointer is kept, so the generator has
// to outlive its use here. Null goes back to clock-based ids.
void UseRandomGeneratorForSessionIds(hardware::RandomGenerator* random) {
  g_session_id_random.store(random, std::memory_order_release);
}

uint16_t NewDataLinkSessionId() {
  if (hardware::RandomGenerator* random = g_session_id_random.load(std::memory_order_acquire);
      random != nullptr) {
    std::array<std::byte, 2> bytes;
    random->Get(bytes);
    // The first byte is the low one: 0x34 followed by 0x12 gives 0x1234.
    return static_cast<uint16_t>(static_cast<uint16_t>(bytes[0]) | static_cast<uint16_t>(bytes[1])
                                                                       << 8);
  }
  const uint64_t ticks =
      static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
  // Folds the three low 16-bit groups together, so that slow-moving upper bits count too. For
  // 0x300050001 ticks this is 0x0001 ^ 0x0005 ^ 0x0003 = 0x0007; bits 48 and up drop out.
  return static_cast<uint16_t>(ticks ^ (ticks >> 16) ^ (ticks >> 32));
}

mf_services::PwRpcServer::DataLinkRpcConfig<2>& GetPwRpcServerDataLinkRpcConfig(
    McuPellakDataLinkWorker& worker, mf_services::ap::PellakTransport& transport) {
  static Forever<RpcLink> rpc0_link(worker, transport, MessageService::kRpc0,
                                    ChannelOf(MessageService::kRpc0), NewDataLinkSessionId);
  static Forever<RpcLink> rpc1_link(worker, transport, MessageService::kRpc1,
                                    ChannelOf(MessageService::kRpc1), NewDataLinkSessionId);
  static std::array<std::byte, kRpcPacketBytes> rpc0_read_buffer;
  static std::array<std::byte, kRpcPacketBytes> rpc1_read_buffer;
  // Both rows carry kApRpcChannelId, so calls over the second link also name the first link's
  // channel. The config below is given a pointer to this array, not the rows, which is why the
  // array is static.
  static const std::array<DataLinkRpcConfig, 2> links = {{
      {"RPC0", ChannelOf(MessageService::kRpc0), kApRpcChannelId, rpc0_read_buffer,
       &rpc0_link.get()},
      {"RPC1", ChannelOf(MessageService::kRpc1), kApRpcChannelId, rpc1_read_buffer,
       &rpc1_link.get()},
  }};
  static mf_services::PwRpcServer::DataLinkRpcConfig<2> config{links.data()};
  return config;
}

mf_services::PwRpcServer& GetPwRpcServer(
    McuPellakDataLinkWorker& worker, mf_services::ap::PellakTransport& transport,
    msgframework::VirtualRouter& router,
    mf_services::debug_log::DebugLogServiceInterface& debug_log) {
  // The array below refers to these services without copying them, so they have to be static. A
  // reference_wrapper has no empty state, so a list that does not match the array's count of 9
  // fails to compile.
  static rpc_services::debug_log::DebugLogServiceRpcService debug_log_service(debug_log);
  static pw::rpc::EchoService echo_service;
  static rpc_services::VekBuildInfoRpcService build_info_service;
  static hardware::ambiq::apollo5::WakeLockService wake_lock_service;
  static rpc_services::settings::SettingsService settings_service;
  // The services of this firmware that are built so far, in registration
  // order.
  static const std::array<std::reference_wrapper<pw::rpc::Service>, 9> services = {{
      debug_log_service,
      echo_service,
      build_info_service,
      wake_lock_service,
      adsp::AdspSystemRpcService(),
      adsp::AdspAudioRpcService(),
      adsp::AdspLocationRpcService(),
      settings_service,
      McuFaultServiceOfThisBuild(),
  }};
  // The link table is an argument, so both links exist before the server's constructor runs.
  static Forever<mf_services::PwRpcServer> server(
      mf_services::PwRpcServer::kServiceId, "PwRpcServer", services,
      GetPwRpcServerDataLinkRpcConfig(worker, transport), router);
  return server.get();
}

LogStream& GetLogStream(McuPellakDataLinkWorker& worker,
                        mf_services::ap::PellakTransport& transport,
                        hardware::ap::ApPowerMonitor& ap_power_monitor) {
  static pw::metric::Group group("log");
  static log::LogStreamTracker tracker(group);
  pw::multisink::MultiSink& multisink = log::GetMultiSink();
  // The third argument is nine tenths of the sink's size, rounded down: 4096 bytes would give
  // 3686. The duration is a count of SteadyClock ticks.
  static Forever<LogStream> stream(
      LogStream::LinkConfig{worker, transport, MessageService::kLogs,
                            ChannelOf(MessageService::kLogs), NewDataLinkSessionId},
      multisink, static_cast<uint32_t>(static_cast<double>(multisink.TotalSizeBytes()) * 0.9),
      ap_power_monitor, chrono::SteadyClock::duration(16384), tracker);
  return stream.get();
}

mf_services::time_sync::TimeSyncService& GetTimeSyncService(
    mf_services::ap::PellakTransport& transport) {
  static mf_services::time_sync::TimeSyncService service;
  // Outside the static's initialiser, so the transport of the latest call is the one in force.
  service.set_transport(&transport);
  return service;
}

}  // namespace vek::device::palvine::system
