#pragma once

// The running apps of the engine and where their render triggers meet. An
// app is one view tree the engine started; its `AppContext` lives from the
// app's start to its exit and ties it to a render session. While an app is
// active its `RenderTriggersClient` is registered with the framework's
// `RenderTriggersManager`, which keeps the smallest minimum data period
// (1 ms without any) and the smallest minimum time period (0 without any)
// over the registered clients.
//
// Threads: every call runs on the thread that drives the engine; nothing
// here takes a lock (only the first construction of the instance is
// thread-safe).

#include <cstdint>
#include <optional>

#include "pw_containers/intrusive_list.h"

struct svgml;

namespace zandrel_display_offload::tivro::app {

class RenderTriggersManager;

class RenderTriggersClient : public pw::IntrusiveList<RenderTriggersClient>::Item {
 public:
  RenderTriggersClient() = default;
  ~RenderTriggersClient();

  // Joins the manager's aggregate (once) and recomputes it.
  void Register();
  // Leaves it (when registered) and recomputes it.
  void Unregister();
  // Recomputes the aggregate after the owner changed the periods.
  void Apply();

  bool registered() const { return registered_; }

  std::optional<int32_t> min_time_period_ms;
  std::optional<int32_t> min_data_period_ms;

 private:
  bool registered_ = false;
};

class RenderTriggersManager {
 public:
  static constexpr int32_t kDefaultMinDataPeriodMs = 1;
  static constexpr int32_t kDefaultMinTimePeriodMs = 0;

  void RegisterClient(RenderTriggersClient& client) { clients_.push_back(client); }
  void UnregisterClient(RenderTriggersClient& client) { clients_.remove(client); }
  // Recomputes both periods over the registered clients (a negative period
  // counts as unset) and logs them with every app when either changed.
  void Update();

  int32_t min_data_period_ms() const { return min_data_period_ms_; }
  int32_t min_time_period_ms() const { return min_time_period_ms_; }

 private:
  int32_t min_data_period_ms_ = kDefaultMinDataPeriodMs;
  int32_t min_time_period_ms_ = kDefaultMinTimePeriodMs;
  pw::IntrusiveList<RenderTriggersClient> clients_;
};

class AppContext : public pw::IntrusiveList<AppContext>::Item {
 public:
  // Takes the framework's current render session id and registers itself.
  AppContext();
  ~AppContext();
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // Active apps take part in the aggregate of render triggers.
  void SetActive(bool active);
  bool active() const { return active_; }
  std::optional<int32_t> session_id() const { return session_id_; }
  RenderTriggersClient& render_triggers() { return render_triggers_; }
  const RenderTriggersClient& render_triggers() const { return render_triggers_; }

  // Set by the IMU data widget in the low-power build.
  bool imu_enabled = false;

 private:
  bool active_ = false;
  std::optional<int32_t> session_id_;
  RenderTriggersClient render_triggers_;
};

class AppFramework {
 public:
  static AppFramework& GetInstance();

  RenderTriggersManager& GetRenderTriggersManager() { return manager_; }
  // The render session the next app contexts belong to.
  void SetRenderSessionId(std::optional<int32_t> id) { render_session_id_ = id; }
  std::optional<int32_t> render_session_id() const { return render_session_id_; }

  // Appends the context; a render session id another context already has is
  // only a warning (lookups return the first).
  void RegisterAppContext(AppContext& context);
  void UnregisterAppContext(AppContext& context) { apps_.remove(context); }
  // The first context whose session id is set and equal to `id`.
  AppContext* FindAppByRenderSessionId(int32_t id);

  pw::IntrusiveList<AppContext>& apps() { return apps_; }

 private:
  AppFramework() = default;

  RenderTriggersManager manager_;
  pw::IntrusiveList<AppContext> apps_;
  std::optional<int32_t> render_session_id_;
};

// The engine's app start and exit callbacks: an `AppContext` from the
// engine's memory becomes the view's application context, and goes with it.
int onAppStart(svgml* view, int argc, const char** argv);
void onAppExit(svgml* view);

// The view callback every low-power app installs (always returns 0).
int defaultViewCallback(svgml* view, uint32_t element, void* context, int64_t value, int32_t event,
                        int32_t p1, int32_t p2, int32_t p3);

}  // namespace zandrel_display_offload::tivro::app
