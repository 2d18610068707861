#pragma once

// The firmware's engine context of an Ostel session: the engine's memory
// from the session's allocator, its trove permissions, the locale's number
// formatters, the view the engine rebuilds what the AP offloads into (made
// at start, the session's size) and the per-frame work (clocks, trove
// refresh, timers).

#include <cstddef>
#include <optional>

#include "display_offload/render_session_manager/ostel/ostel_render_session.h"
#include "pw_allocator/allocator.h"
#include "vek/graphics/allocator_bundles.h"
#include "vek/graphics/tivro/ui_data_controller.h"

namespace vek::graphics {

using display_offload::render_session_manager::BindingList;
using display_offload::render_session_manager::Owned;
using display_offload::render_session_manager::ostel::OstelContext;
using display_offload::render_session_manager::ostel::OstelContextFactory;
using display_offload::render_session_manager::ostel::OstelRenderSession;

// Byte counts of one allocator (the engine's pool size and use).
class AllocatorStatsInterface {
 public:
  virtual ~AllocatorStatsInterface() = default;
  virtual size_t capacity() const = 0;
  virtual size_t allocated_bytes() const = 0;
};

class VEKOstelContext : public OstelContext {
 public:
  VEKOstelContext(OstelRenderSession* session, const TivroRendererAllocators& allocators,
                  UiDataController::SnapshotSource ui_data, const AllocatorStatsInterface* stats);
  ~VEKOstelContext() override;

  void* allocMemory(int type, int size) override;
  void* reallocMemory(int type, void* ptr, int size) override;
  void freeMemory(void* ptr) override;
  size_t getMemoryPoolSize(int type) override;
  size_t getMemoryPoolUsed(int type) override;
  pw::Status setTrovePermissions() override;
  void setAuthorizedBindings(const std::optional<BindingList>& bindings) override {
    authorized_bindings_ = bindings;
  }
  pw::Status onStart() override;
  void onEndLowPowerDisplayUpdates() override { refresh_trove_ = true; }
  pw::Status onNewLocaleConfig(const LocaleConfig& config) override { return setLocale(config); }
  void processUpdates(const RenderTime& time) override;

  const TivroRendererAllocators& rendererAllocators() const { return allocators_; }
  UiDataController& uiDataController() { return ui_data_; }
  bool refreshTrovePending() const { return refresh_trove_; }

 private:
  static constexpr const char kReceivingViewName[] = "offload.svgml";
  // The engine's only view on this side; deleted with the engine.
  pw::Status createReceivingView();

  TivroRendererAllocators allocators_;
  std::optional<BindingList> authorized_bindings_;
  UiDataController ui_data_;
  const AllocatorStatsInterface* stats_;
  bool refresh_trove_ = true;
};

class VEKOstelContextFactory final : public OstelContextFactory {
 public:
  VEKOstelContextFactory(pw::Allocator& allocator, const TivroRendererAllocators& allocators,
                         UiDataController::SnapshotSource ui_data = nullptr,
                         const AllocatorStatsInterface* stats = nullptr)
      : allocator_(allocator), allocators_(allocators), ui_data_(ui_data), stats_(stats) {}
  Owned<OstelContext> createContext(OstelRenderSession* session) override;

 private:
  pw::Allocator& allocator_;
  TivroRendererAllocators allocators_;
  UiDataController::SnapshotSource ui_data_;
  const AllocatorStatsInterface* stats_;
};

}  // namespace vek::graphics
