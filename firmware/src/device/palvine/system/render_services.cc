#include "vek/device/palvine/render_services.h"

#include <cstddef>
#include <new>

#include "device/palvine/allocators/allocators.h"
#include "display_offload/render_session_manager/ostel_double_render_session.h"
#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "hardware/ambiq/apollo5/cpu_dvfs.h"
#include "pw_metric/metric.h"
#include "vek/device/palvine/ap_link_services.h"
#include "vek/shared/data_link/mcu_pellak_data_link.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
namespace {

using display_offload::render_session_manager::ostel::OstelDoubleRenderSessionFactory;
using mf_services::render::v3::DisplayOffloadOverDataLink;
using mf_services::render::v3::kMaxDataLinkPayload;
using mf_services::render::v3::RenderServiceV3;
// One datagram each way, with room for two received.
using RenderLink =
    shared::data_link::McuPellakDataLinkWithStorage<kMaxDataLinkPayload, kMaxDataLinkPayload, 2>;

constexpr auto kRenderMessageService = static_cast<mf_services::ap::MessageService>(4);
constexpr uint8_t kRenderChannel = 18;

// --- Render-session diagnostics -------------------------------------------
// The manager's diagnostics for the render service. No renderer handler is
// built yet (the testing and Ostel handlers come with the UI engine), so a
// renderer-specific request is answered as an invalid one.
class SessionDiagnostics final : public mf_services::render::v3::RenderDiagnostics {
 public:
  explicit SessionDiagnostics(pw::Allocator& allocator) : allocator_(allocator) {}
  pw::Result<mf_services::render::v3::OwnedBuffer> HandleDiagnosticMessage(
      mf_services::render::v3::rsm::RenderSessionManager& manager,
      mf_services::render::v3::OwnedBuffer request) override {
    using display_offload::render_session_manager::RendererType;
    using display_offload::render_session_manager::diagnostics::RenderSessionManagerDiagnostics;
    RenderSessionManagerDiagnostics diagnostics(
        allocator_, manager,
        {RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kTesting, nullptr},
         RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kOstel, nullptr},
         RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr},
         RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr}});
    return diagnostics.handleDiagnosticMessage(request.span());
  }

 private:
  pw::Allocator& allocator_;
};
// --- end of render-session diagnostics ------------------------------------

}  // namespace

RenderServiceV3& GetRenderService(shared::data_link::McuPellakDataLinkWorker& worker,
                                  mf_services::ap::PellakTransport& transport) {
  // Never destroyed: the link's worker and the render thread outlive a host
  // program's static destructors.
  alignas(RenderLink) static std::byte link_storage[sizeof(RenderLink)];
  static RenderLink* link = new (link_storage)
      RenderLink(worker, transport, kRenderMessageService, kRenderChannel, NewDataLinkSessionId);
  static pw::metric::Group group("dov3_render");
  static std::array<std::byte, kMaxDataLinkPayload> read_buffer;
  alignas(DisplayOffloadOverDataLink) static std::byte transport_storage[sizeof(
      DisplayOffloadOverDataLink)];
  static DisplayOffloadOverDataLink* render_link =
      new (transport_storage) DisplayOffloadOverDataLink(*link, nullptr, read_buffer, group);
  graphics::RenderSessionAllocators& sessions = GetRenderSessionAllocators();
  // The Ostel renderer's stand-in: it takes sessions and their messages and
  // draws nothing. The UI engine's session factory replaces it here when the
  // engine runs on the MCU.
  alignas(OstelDoubleRenderSessionFactory) static std::byte ostel_storage[sizeof(
      OstelDoubleRenderSessionFactory)];
  static OstelDoubleRenderSessionFactory* ostel =
      new (ostel_storage) OstelDoubleRenderSessionFactory(*sessions.allocators[2]);
  // The render service's vote for the CPU's high-performance mode.
  alignas(hardware::ambiq::apollo5::CpuDvfsClient) static std::byte boost_storage[sizeof(
      hardware::ambiq::apollo5::CpuDvfsClient)];
  static hardware::ambiq::apollo5::CpuDvfsClient* cpu_boost = new (boost_storage)
      hardware::ambiq::apollo5::CpuDvfsClient("render", xrb::Board::Instance().cpu_dvfs_manager());
  alignas(SessionDiagnostics) static std::byte diagnostics_storage[sizeof(SessionDiagnostics)];
  static SessionDiagnostics* diagnostics =
      new (diagnostics_storage) SessionDiagnostics(GetRenderServiceAllocator());
  alignas(RenderServiceV3) static std::byte service_storage[sizeof(RenderServiceV3)];
  static RenderServiceV3* service = new (service_storage) RenderServiceV3(RenderServiceV3::Config{
      GetRenderServiceAllocator(), *sessions.allocators[0], *sessions.allocators[1], *render_link,
      // The GPU wrapper comes with the UI engine; the low-power apps, the health data and the render
      // statistics with the UI data service.
      nullptr, ostel, 0, nullptr, nullptr, cpu_boost, nullptr, nullptr, nullptr, diagnostics,
      nullptr});
  return *service;
}

}  // namespace vek::device::palvine::system
