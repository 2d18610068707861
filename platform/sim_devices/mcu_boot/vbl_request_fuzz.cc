// The VBL's services given any request message: the first byte picks one of
// their methods, the rest is that method's request, sent as one RPC request
// packet to a VBL holding a core dump and a crash snapshot.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "mcu_boot/vbl_services.h"
#include "pw_rpc/channel.h"
#include "pw_rpc/internal/packet.h"

namespace {

struct Method {
  std::string_view service;
  std::string_view method;
};
constexpr Method kMethods[] = {
    {"bootloader_update.BootloaderUpdateService", "MemRegionSHA256"},
    {"bootloader_update.BootloaderUpdateService", "LoadChunk"},
    {"bootloader_update.BootloaderUpdateService", "BootImage"},
    {"coredump.CoredumpRpcService", "GetCoredumpStatus"},
    {"coredump.CoredumpRpcService", "GetCoredumpChunk"},
    {"coredump.CoredumpRpcService", "ClearCoredumpStorage"},
    {"vek.snapshot.SnapshotRpcService", "GetAvailableSize"},
    {"vek.snapshot.SnapshotRpcService", "ReadChunk"},
    {"vek.snapshot.SnapshotRpcService", "Clear"},
};
constexpr uint32_t kRpcChannel = 22;

uint32_t Hash(std::string_view name) { return pw::rpc::internal::Hash(name.data(), name.size()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using pw::rpc::internal::Packet;
  using pw::rpc::internal::PacketType;
  const Method& method = kMethods[data[0] % std::size(kMethods)];
  const auto* request = reinterpret_cast<const std::byte*>(data + 1);
  Packet packet(PacketType::kRequest, kRpcChannel, Hash(method.service), Hash(method.method), 1,
                pw::ConstByteSpan(request, size - 1));
  mcu_boot::Bytes encoded(packet.EncodedSize());
  if (!packet.Encode(encoded).ok()) return 0;

  mcu_boot::SimulatedMemory memory;
  mcu_boot::VblServices vbl(memory);
  vbl.SetCoredump(mcu_boot::Bytes(2000, std::byte{0xcd}));
  vbl.SetSnapshot(mcu_boot::Bytes(1300, std::byte{0x5a}));
  (void)vbl.Handle(encoded);
  return 0;
}
