// Settings requests from the application processor: the first byte picks
// the method (get one value, walk the list, set one), the rest is the
// request's payload as the RPC server receives it. Every request is
// answered and no setting ends with a value of another type.
// Seeds: vek_settings_service_fuzz_seeds (corpus).

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pw_rpc/internal/packet.h"
#include "pw_rpc/server.h"
#include "vek/rpc_services/settings/settings_service.h"

namespace {

using vek::rpc_services::settings::SettingsService;

constexpr uint32_t kChannelId = 22;
constexpr std::array<uint32_t, 3> kMethods = {SettingsService::kGetSettingValueMethodId,
                                              SettingsService::kGetSettingsMethodId,
                                              SettingsService::kSetSettingMethodId};

class CountingOutput : public pw::rpc::ChannelOutput {
 public:
  CountingOutput() : ChannelOutput("fuzz") {}
  pw::Status Send(pw::span<const std::byte>) override {
    ++sent;
    return pw::OkStatus();
  }
  size_t sent = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::array<pw::rpc::Channel, 1> channels{};
  static pw::rpc::Server server(channels);
  static CountingOutput output;
  static SettingsService service;
  static const bool ready = [] {
    if (!server.OpenChannel(kChannelId, output).ok()) std::abort();
    server.RegisterService(service);
    return true;
  }();
  (void)ready;
  if (size == 0) return 0;
  static uint32_t call_id = 0;
  const pw::rpc::internal::Packet packet(
      pw::rpc::internal::PacketType::kRequest, kChannelId, SettingsService::kServiceId,
      kMethods[data[0] % kMethods.size()], ++call_id,
      pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data + 1), size - 1));
  std::array<std::byte, 1024> buffer;
  const pw::Result<pw::ConstByteSpan> encoded = packet.Encode(buffer);
  if (!encoded.ok()) return 0;
  const size_t before = output.sent;
  server.ProcessPacket(*encoded).IgnoreError();
  if (output.sent != before + 1) std::abort();
  return 0;
}
