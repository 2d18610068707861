// Ties a render session to the engine: it serves the engine's memory from an allocator, prepares
// the session in onStart and feeds it in processUpdates. onStart clears the value cache, builds
// the number formatters, creates the receiving view and then grants Trove permissions, stopping at
// the first status that is not OK. Each later update sets the time, then the Trove values, then
// runs the timers.
#define PW_LOG_MODULE_NAME "VEKOstelContext"

#include "vek/graphics/tivro/vek_ostel_context.h"

#include "glue/glue.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "svgml/svgml.h"

namespace vek::graphics {
namespace {
constexpr size_t kAlignment = 8;
// Keeps the low 27 bits of the reported capacity, so the result stays below 128 MiB.
constexpr size_t kPoolSizeMask = (size_t{1} << 27) - 1;
}  // namespace

VEKOstelContext::VEKOstelContext(OstelRenderSession* session,
                                 const TivroRendererAllocators& allocators,
                                 UiDataController::SnapshotSource ui_data,
                                 const AllocatorStatsInterface* stats)
    : OstelContext(session), allocators_(allocators), ui_data_(ui_data), stats_(stats) {}

VEKOstelContext::~VEKOstelContext() { authorized_bindings_.reset(); }

void* VEKOstelContext::allocMemory(int, int size) {
  PW_CHECK_INT_GE(size, 0);
  // A zero size yields null without a warning; null for any other size means that the allocation
  // failed.
  if (size == 0) return nullptr;
  void* block =
      getAllocator().Allocate(pw::allocator::Layout(static_cast<size_t>(size), kAlignment));
  if (block == nullptr) PW_LOG_WARN("Failed to allocate %d bytes", size);
  return block;
}

void* VEKOstelContext::reallocMemory(int, void* ptr, int size) {
  PW_CHECK_INT_GE(size, 0);
  // Resizing to zero frees the block, so the old pointer must not be used afterwards.
  if (size == 0) {
    freeMemory(ptr);
    return nullptr;
  }
  void* block =
      getAllocator().Reallocate(ptr, pw::allocator::Layout(static_cast<size_t>(size), kAlignment));
  // On failure the old block is still valid and still belongs to the caller.
  if (block == nullptr) PW_LOG_WARN("Failed to reallocate %d bytes", size);
  return block;
}

void VEKOstelContext::freeMemory(void* ptr) {
  if (ptr != nullptr) getAllocator().Deallocate(ptr);
}

size_t VEKOstelContext::getMemoryPoolSize(int) {
  return stats_ != nullptr ? stats_->capacity() & kPoolSizeMask : 0;
}
size_t VEKOstelContext::getMemoryPoolUsed(int) {
  return stats_ != nullptr ? stats_->allocated_bytes() : 0;
}

pw::Status VEKOstelContext::setTrovePermissions() {
  gluecontext* glue = getGlue();
  glue_trove_permission_func permit =
      glue != nullptr ? glueGetTrovePermissionCallback(glue) : nullptr;
  // With no callback or no list of bindings there is nothing to grant, and that counts as success.
  if (permit == nullptr || !authorized_bindings_.has_value()) return pw::OkStatus();
  for (const auto& name : *authorized_bindings_) permit(glue, name.data());
  return pw::OkStatus();
}

pw::Status VEKOstelContext::onStart() {
  PW_LOG_INFO("VEKOstelContext::onStart");
  ui_data_.InitMetrics();
  // Missing formatters crash the firmware here, unlike a failed view, which only returns its
  // status.
  PW_CHECK(makeEnUsFormatters(), "Crash: Couldn't make en_us DecimalFormatter groupings");
  PW_TRY(createReceivingView());
  return setTrovePermissions();
}

pw::Status VEKOstelContext::createReceivingView() {
  gluecontext* glue = getGlue();
  // A view that already exists is kept, so a repeated start does not create a second one.
  if (glue == nullptr || glueGetSVGML(glue) != nullptr) return pw::OkStatus();
  const int width = session() != nullptr ? session()->width() : 0;
  const int height = session() != nullptr ? session()->height() : 0;
  glueLockMultithreadingMutex(glue);
  svgml* view =
      create_svgml(glue, kReceivingViewName, width, height, 0, nullptr, nullptr, nullptr, nullptr);
  // Released before the result is checked, so the failure path leaves no lock behind.
  glueUnlockMultithreadingMutex(glue);
  if (view == nullptr) {
    PW_LOG_ERROR("VEKOstelContext: no memory for the receiving view (%d x %d)", width, height);
    return pw::Status::ResourceExhausted();
  }
  return pw::OkStatus();
}

void VEKOstelContext::processUpdates(const RenderTime& time) {
  gluecontext* glue = getGlue();
  syncTime(glue, time);
  if (glue == nullptr) return;
  // The first update after refresh_trove_ is set writes every value; later ones write only what is
  // due.
  if (refresh_trove_) {
    PW_LOG_INFO("VEKOstelContext::processUpdates: First processUpdates");
    refresh_trove_ = false;
    ui_data_.InitTrove(glue);
  } else {
    ui_data_.UpdateTrove(glue);
  }
  // Timers run after the values are written, so their callbacks see this frame's data.
  glueDispatchTimerEvents(glue);
}

Owned<OstelContext> VEKOstelContextFactory::createContext(OstelRenderSession* session) {
  Owned<VEKOstelContext> context = display_offload::render_session_manager::New<VEKOstelContext>(
      allocator_, session, allocators_, ui_data_, stats_);
  // Ownership moves to a pointer of the base type. The deleter is given the allocator that made
  // the object, so the memory goes back where it came from.
  return Owned<OstelContext>(
      context.release(), display_offload::render_session_manager::AllocatorDeleter{&allocator_});
}

}  // namespace vek::graphics
