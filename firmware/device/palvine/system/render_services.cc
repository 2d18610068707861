#include "vek/device/palvine/render_services.h"

#include <cstddef>
#include <new>

#include "device/palvine/allocators/allocators.h"
#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "display_offload/render_session_manager/testing_render_session_diagnostics.h"
#include "hardware/ambiq/apollo5/cpu_dvfs.h"
#include "pw_assert/check.h"
#include "pw_metric/metric.h"
#if VEK_OSTEL_ENGINE
#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "display_offload/render_session_manager/ostel/ostel_render_session_diagnostics.h"
#include "lumet/font.h"
#include "tivro/app/app_framework.h"
#include "tivro/app/wrist_orientation.h"
#include "vek/device/palvine/board_unit.h"
#include "vek/device/palvine/display_services.h"
#include "vek/device/palvine/gpu_render_target.h"
#include "vek/graphics/allocator_with_stats.h"
#include "vek/graphics/apollo5/apollo5_gpu.h"
#include "vek/graphics/text_allocators.h"
#include "vek/graphics/tivro/glue-v3/context.h"
#include "vek/graphics/tivro/vek_ostel_context.h"
#include "vud/vud_registry.h"
#include "widget/widget.h"
#include "widget/widget_protocol.h"
#else
#include "display_offload/render_session_manager/ostel_double_render_session.h"
#endif
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/device/palvine/ap_link_services.h"
#include "vek/device/palvine/ui_data_services.h"
#include "vek/mf_services/render/v3/ui_render_stats.h"
#include "xrb/board.h"

namespace vek::device::palvine::system {
namespace {

#if VEK_OSTEL_ENGINE
using display_offload::render_session_manager::ostel::OstelRenderSession;
using display_offload::render_session_manager::ostel::OstelRenderSessionFactory;
#else
using display_offload::render_session_manager::ostel::OstelDoubleRenderSessionFactory;
#endif
using mf_services::render::v3::DisplayOffloadOverDataLink;
using mf_services::render::v3::kMaxDataLinkPayload;
using mf_services::render::v3::RenderServiceV3;
// One datagram each way, with room for two received.
using RenderLink =
    shared::data_link::McuPellakDataLinkWithStorage<kMaxDataLinkPayload, kMaxDataLinkPayload, 2>;

constexpr auto kRenderMessageService = mf_services::ap::MessageService::kRender;
constexpr uint8_t kRenderChannel = mf_services::ap::ChannelOf(kRenderMessageService);

#if VEK_OSTEL_ENGINE
// The panel's framebuffer as the GPU sees it (the board's screen), the
// GPU's command-list size and its vector stencil (the screen's size rounded
// up to 4 x 4), held for the larger of the two boards' screens.
mf_services::display::StaticFramebufferInfo FramebufferInfo() {
  return {board_unit::ScreenSize(), board_unit::ScreenSize(), 1};
}
constexpr int32_t kCommandListSize = 0x4000;
constexpr size_t kStencilBytes = 480 * 480;
size_t StencilBytes() {
  const size_t side = (size_t{board_unit::ScreenSize()} + 3) / 4 * 4;
  PW_CHECK_UINT_LE(side * side, kStencilBytes);
  return side * side;
}

#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif

alignas(64) VEK_PSRAM_BSS std::byte g_stencil[kStencilBytes];

// The widget versions the Ostel renderer announces: the session's text of
// each widget this image has. The built-in table keeps a slot for the
// Lottie player, which the firmware does not build: that empty slot is
// passed over instead of failing the whole list.
pw::Status ImageWidgetVersion(int index, char* buf, int len) {
  if (index < 0) return pw::Status::InvalidArgument();
  int present = -1;
  for (int slot = 0;; ++slot) {
    const pruliwidgetdefinition* definition = nullptr;
    const int rc = pruliGetWidgetDefinition(nullptr, slot, &definition);
    if (rc == 0 && definition == nullptr) continue;
    if (rc == 2 || ++present == index)
      return OstelRenderSession::getWidgetVersionString(slot, buf, len);
  }
}

// The objects of the UI engine's sessions, built once in place (never
// destroyed: the render thread outlives a host program's static
// destructors). The context is in PSRAM with the engine's memory.
struct OstelParts {
  explicit OstelParts(pw::Allocator& sessions)
      : engine_memory("ostel", sessions, kTivroPsramSize),
        // Each session's engine context feeds its trove from the UI data
        // service.
        contexts(engine_memory, GetTivroRendererAllocators(),
                 &mf_services::uidata::UiDataService::GetSnapshot, &engine_memory),
        factory(engine_memory, contexts, ImageWidgetVersion),
        gpu(GetNemaAllocators(), nullptr, FramebufferInfo(), kCommandListSize,
            nema_buffer_t{g_stencil, reinterpret_cast<uintptr_t>(g_stencil),
                          static_cast<int32_t>(StencilBytes()), 0}) {}
  graphics::AllocatorWithStats engine_memory;
  graphics::VEKOstelContextFactory contexts;
  OstelRenderSessionFactory factory;
  graphics::apollo5::Apollo5Gpu gpu;
};
alignas(OstelParts) VEK_PSRAM_BSS std::byte g_ostel_storage[sizeof(OstelParts)];

// The wearer's wrist orientation for the apps' view callback: the sensor
// registry's "/settings" node.
zandrel_display_offload::tivro::app::WristOrientationResult ReadWristOrientation(int32_t* out) {
  using zandrel_display_offload::tivro::app::WristOrientationResult;
  refcount::reffed_ptr<vud::VudRegistryNode> settings;
  if (vud::VudRegistryMgr::FindNodeByPath("/settings", &settings) != vud::kErrNone ||
      settings == nullptr) {
    return WristOrientationResult::kNoNode;
  }
  int value = 0;
  if (settings->GetPropValue("wrist_orientation", &value) != vud::kErrNone) {
    return WristOrientationResult::kNoProperty;
  }
  *out = value;
  return WristOrientationResult::kOk;
}

// The engine's apps as the render service drives them.
class AppFrameworkApps final : public mf_services::render::v3::LowPowerApps {
 public:
  using AppFramework = zandrel_display_offload::tivro::app::AppFramework;
  void SetRenderSessionId(int32_t id) override {
    AppFramework::GetInstance().SetRenderSessionId(id);
  }
  void SetAppActive(int32_t id, bool active) override {
    auto* app = AppFramework::GetInstance().FindAppByRenderSessionId(id);
    if (app != nullptr) app->SetActive(active);
  }
  bool AnyActiveAppWantsRotationVector() const override {
    for (const auto& app : AppFramework::GetInstance().apps()) {
      if (app.active() && app.imu_enabled) return true;
    }
    return false;
  }
};

OstelParts& BringUpOstel(pw::Allocator& sessions) {
  // FreeType and HarfBuzz take their memory from the board's allocators
  // before the first font is made.
  lumet::FreeTypeState::InstallMemory(graphics::SetFreeTypeAllocator(GetFreetypeAllocators()));
  graphics::SetHarfBuzzAllocator(GetHarfBuzzAllocators());
  zandrel_display_offload::tivro::app::SetWristOrientationReader(&ReadWristOrientation);
  // The engine's built-in widgets are bound before the renderer lists
  // their versions (each session's context binds them again).
  PW_CHECK_INT_EQ(bind_builtin_widgets(), 0);
  // The engine's contexts take the board's screen.
  graphics::SetContextSize(static_cast<int>(board_unit::ScreenSize()),
                           static_cast<int>(board_unit::ScreenSize()));
  auto* parts = new (g_ostel_storage) OstelParts(sessions);
  // Powers the GPU once to start the kit (with its memory hooks), then off.
  parts->gpu.Setup();
  return *parts;
}
#endif

#if defined(VEK_MCU)
#define UI_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define UI_PSRAM_BSS
#endif

// The UI data service's newest health figures for the sessions.
class UiDataHealth final : public mf_services::render::v3::HealthDataSource {
 public:
  const mf_services::render::v3::rsm::HealthDataPayload* NewestHealthData() override {
    payload_ = mf_services::uidata::UiDataService::GetRsmHealthDataPayload();
    return &payload_;
  }

 private:
  mf_services::render::v3::rsm::HealthDataPayload payload_;
};

// --- Render-session diagnostics -------------------------------------------
// The manager's diagnostics for the render service, with the testing
// sessions' handler and, where the engine runs, the Ostel sessions'.
class SessionDiagnostics final : public mf_services::render::v3::RenderDiagnostics {
 public:
  explicit SessionDiagnostics(pw::Allocator& allocator)
      : allocator_(allocator),
        testing_(allocator)
#if VEK_OSTEL_ENGINE
        ,
        ostel_(allocator)
#endif
  {
  }
  pw::Result<mf_services::render::v3::OwnedBuffer> HandleDiagnosticMessage(
      mf_services::render::v3::rsm::RenderSessionManager& manager,
      mf_services::render::v3::OwnedBuffer request) override {
    using display_offload::render_session_manager::RendererType;
    using display_offload::render_session_manager::diagnostics::RenderSessionManagerDiagnostics;
    RenderSessionManagerDiagnostics diagnostics(
        allocator_, manager,
        {RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kTesting, &testing_},
         RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kOstel, ostel()},
         RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr},
         RenderSessionManagerDiagnostics::HandlerEntry{RendererType::kRemote, nullptr}});
    return diagnostics.handleDiagnosticMessage(request.span());
  }

 private:
  display_offload::render_session_manager::diagnostics::RenderSessionDiagnosticHandler* ostel() {
#if VEK_OSTEL_ENGINE
    return &ostel_;
#else
    return nullptr;  // the engine's stand-in has no diagnostics
#endif
  }

  pw::Allocator& allocator_;
  display_offload::render_session_manager::diagnostics::DiagnosticTestingRenderSession testing_;
#if VEK_OSTEL_ENGINE
  display_offload::render_session_manager::ostel::diagnostics::DiagnosticOstelRenderSession ostel_;
#endif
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
  alignas(DisplayOffloadOverDataLink) static std::byte
      transport_storage[sizeof(DisplayOffloadOverDataLink)];
  static DisplayOffloadOverDataLink* render_link =
      new (transport_storage) DisplayOffloadOverDataLink(*link, nullptr, read_buffer, group);
  graphics::RenderSessionAllocators& sessions = GetRenderSessionAllocators();
#if VEK_OSTEL_ENGINE
  // The UI engine's sessions (the engine in its low-power role) with the
  // firmware's engine context, the GPU and the text libraries' memory.
  static OstelParts& ostel_parts = BringUpOstel(*sessions.allocators[2]);
  static OstelRenderSessionFactory* ostel = &ostel_parts.factory;
  // Sessions draw through the GPU into the display service's framebuffer,
  // under the framebuffer's lock.
  alignas(GpuRenderTarget) static std::byte target_storage[sizeof(GpuRenderTarget)];
  static GpuRenderTarget* render_target =
      new (target_storage) GpuRenderTarget(ostel_parts.gpu, system::GetFramebufferLock().mutex());
#else
  // The 32-bit build has no engine: the Ostel renderer's stand-in takes
  // sessions and their messages and draws nothing.
  alignas(OstelDoubleRenderSessionFactory) static std::byte
      ostel_storage[sizeof(OstelDoubleRenderSessionFactory)];
  static OstelDoubleRenderSessionFactory* ostel =
      new (ostel_storage) OstelDoubleRenderSessionFactory(*sessions.allocators[2]);
  // Nor a GPU: nothing is drawn, every tick answers "no frame".
  static mf_services::render::v3::RenderTarget* render_target = nullptr;
#endif
  // The render service's vote for the CPU's high-performance mode.
  alignas(hardware::ambiq::apollo5::CpuDvfsClient) static std::byte
      boost_storage[sizeof(hardware::ambiq::apollo5::CpuDvfsClient)];
  static hardware::ambiq::apollo5::CpuDvfsClient* cpu_boost = new (boost_storage)
      hardware::ambiq::apollo5::CpuDvfsClient("render", xrb::Board::Instance().cpu_dvfs_manager());
  alignas(SessionDiagnostics) static std::byte diagnostics_storage[sizeof(SessionDiagnostics)];
  static SessionDiagnostics* diagnostics =
      new (diagnostics_storage) SessionDiagnostics(GetRenderServiceAllocator());
  // The low-power apps (only where the engine runs), the UI data service's
  // health figures and the render statistics.
#if VEK_OSTEL_ENGINE
  static AppFrameworkApps apps_storage;
  static mf_services::render::v3::LowPowerApps* apps = &apps_storage;
#else
  static mf_services::render::v3::LowPowerApps* apps = nullptr;
#endif
  // In PSRAM on the device, as the engine's objects.
  alignas(UiDataHealth) static UI_PSRAM_BSS std::byte health_storage[sizeof(UiDataHealth)];
  static UiDataHealth* health = new (health_storage) UiDataHealth();
  using mf_services::render::v3::UiRenderStats;
  alignas(UiRenderStats) static UI_PSRAM_BSS std::byte statistics_storage[sizeof(UiRenderStats)];
  static UiRenderStats* statistics = new (statistics_storage) UiRenderStats();
  alignas(RenderServiceV3) static std::byte service_storage[sizeof(RenderServiceV3)];
  static RenderServiceV3* service = new (service_storage) RenderServiceV3(RenderServiceV3::Config{
      GetRenderServiceAllocator(), *sessions.allocators[0], *sessions.allocators[1], *render_link,
      render_target, ostel, 0, nullptr, nullptr, cpu_boost, apps, health, statistics, diagnostics,
      nullptr});
  return *service;
}

}  // namespace vek::device::palvine::system
