// Render-link datagrams from the application processor into the render
// service, one input a sequence of datagrams (each after a 2-byte length),
// so session requests, attributes and header and payload pieces meet in
// any order. Seeds: render_v3_message_fuzz_seeds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "display_offload/render_session_manager/ostel_double_render_session.h"
#include "pw_allocator/first_fit.h"
#include "pw_multibuf/multibuf.h"
#include "vek/mf_services/render/v3/render_service_v3.h"

using namespace vek::mf_services::render::v3;

namespace {

// Refuses every write, so the transport frees its slot at once and the
// single fuzzing thread never waits.
class SinkLink final : public vek::shared::data_link::DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return 4096;
  }
  size_t max_receive_packet_size_bytes() const override { return 4096; }
  void Open(Client& client) override { client_ = &client; }
  void Close() override {}
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    if (size > tx_.size()) return std::nullopt;
    std::optional<pw::multibuf::OwnedChunk> chunk = tracker_.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    buffer.Release();
    // Refused, so the transport frees its slot at once.
    return pw::Status::Unavailable();
  }
  pw::Status Read(pw::ByteSpan) override { return pw::OkStatus(); }

 private:
  Client* client_ = nullptr;
  std::array<std::byte, 4096> tx_{};
  pw::multibuf::SingleChunkRegionTracker tracker_{pw::ByteSpan(tx_)};
};

class NullRouter final : public vek::msgframework::VirtualRouter {
 public:
  pw::Status DoPost(uint8_t, uint8_t, vek::msgframework::Message*) override {
    return pw::OkStatus();
  }
  const char* GetServiceName(uint8_t) const override { return "fuzz"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

 private:
  pw::sync::InterruptSpinLock lock_;
};

}  // namespace

// Answers every diagnostics request with its own bytes.
class EchoDiagnostics final : public vek::mf_services::render::v3::RenderDiagnostics {
 public:
  explicit EchoDiagnostics(pw::Allocator& allocator) : allocator_(allocator) {}
  pw::Result<vek::mf_services::render::v3::OwnedBuffer> HandleDiagnosticMessage(
      vek::mf_services::render::v3::rsm::RenderSessionManager&,
      vek::mf_services::render::v3::OwnedBuffer request) override {
    return vek::mf_services::render::v3::OwnedBuffer::CopyOf(allocator_, request.span());
  }

 private:
  pw::Allocator& allocator_;
};

// One service for the whole run, as in the firmware (its clock callback
// stays registered); each input starts from no session.
struct Harness {
  Harness() {
    service.SetRouter(&router);
    service.Setup();
    transport.Open();
  }
  std::array<std::byte, 128 * 1024> heap{};
  std::array<std::byte, kMaxDataLinkPayload> read_buffer{};
  pw::allocator::FirstFitAllocator allocator{pw::ByteSpan(heap)};
  SinkLink link;
  pw::metric::Group group{"dov3_render"};
  DisplayOffloadOverDataLink transport{link, nullptr, read_buffer, group};
  NullRouter router;
  display_offload::render_session_manager::ostel::OstelDoubleRenderSessionFactory ostel{allocator};
  EchoDiagnostics diagnostics{allocator};
  RenderServiceV3 service{RenderServiceV3::Config{allocator, allocator, allocator, transport,
                                                  nullptr, &ostel, 0, nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, nullptr, &diagnostics}};
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness* harness = new Harness();
  RenderServiceV3& service = harness->service;
  size_t pos = 0;
  while (pos + 2 <= size) {
    const size_t length = static_cast<size_t>(data[pos]) | static_cast<size_t>(data[pos + 1]) << 8;
    pos += 2;
    const size_t n = length < size - pos ? length : size - pos;
    service.HandleHalV3McuMessageFromAp(
        pw::ConstByteSpan(reinterpret_cast<const std::byte*>(data + pos), n));
    pos += n;
    if (service.manager().sessions().size() >
        vek::mf_services::render::v3::rsm::kMaxRenderSessions) {
      __builtin_trap();
    }
  }
  // RESET_RENDER_SESSIONS: every session, the transfer in progress and
  // their buffers go back to the allocator.
  const std::byte reset[] = {std::byte{0x08}, std::byte{24}};
  service.HandleHalV3McuMessageFromAp(reset);
  if (service.receiver().in_transfer()) __builtin_trap();
  if (!service.manager().sessions().empty()) __builtin_trap();
  return 0;
}
