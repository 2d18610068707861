/*
 * Tracks the running apps and derives the engine's two minimum render periods from the active
 * ones. Activating an app registers its client with the manager, which recomputes both periods and
 * logs when either changes. One static AppFramework holds the manager, the app list and the render
 * session id. That id has to be set before an AppContext is built, because the constructor copies
 * it.
 */
#include "tivro/app/app_framework.h"

#include <new>

#include "tivro/app/app_log.h"

extern "C" void app_framework_function(void) {}

namespace zandrel_display_offload::tivro::app {
namespace {

int32_t OrMinusOne(const std::optional<int32_t>& value) { return value.value_or(-1); }

// The smaller of `best` and a present, non-negative `value`.
void KeepSmallest(std::optional<int32_t>& best, const std::optional<int32_t>& value) {
  // Zero is a valid period and beats any larger one; only negative values are skipped. From 500,
  // -1 and 200 the result is 200.
  if (!value.has_value() || *value < 0) return;
  if (!best.has_value() || *value < *best) best = *value;
}

RenderTriggersManager& Manager() { return AppFramework::GetInstance().GetRenderTriggersManager(); }

}  // namespace

RenderTriggersClient::~RenderTriggersClient() { Unregister(); }

void RenderTriggersClient::Register() {
  // The client is itself the list node, so it must not be inserted twice.
  if (registered_) return;
  Manager().RegisterClient(*this);
  registered_ = true;
  Manager().Update();
}

void RenderTriggersClient::Unregister() {
  if (!registered_) return;
  Manager().UnregisterClient(*this);
  registered_ = false;
  Manager().Update();
}

void RenderTriggersClient::Apply() { Manager().Update(); }

void RenderTriggersManager::Update() {
  std::optional<int32_t> data;
  std::optional<int32_t> time;
  for (const RenderTriggersClient& client : clients_) {
    KeepSmallest(data, client.min_data_period_ms);
    KeepSmallest(time, client.min_time_period_ms);
  }
  const int32_t new_data = data.value_or(kDefaultMinDataPeriodMs);
  const int32_t new_time = time.value_or(kDefaultMinTimePeriodMs);
  // Compared before the members are overwritten, otherwise a change would go unnoticed.
  const bool changed = new_data != min_data_period_ms_ || new_time != min_time_period_ms_;
  min_data_period_ms_ = new_data;
  min_time_period_ms_ = new_time;
  if (!changed) return;
  TIVRO_APP_LOG_INFO("Minimum AOD period (in ms) for (data metrics, time metrics)=(%d, %d)",
                     static_cast<int>(new_data), static_cast<int>(new_time));
  TIVRO_APP_LOG_INFO("Render Trigger Clients:");
  // Lists inactive apps too, although their periods do not count, and prints -1 for an unset
  // value.
  for (const AppContext& context : AppFramework::GetInstance().apps()) {
    TIVRO_APP_LOG_INFO(
        "  AppContext (session: %d, active: %d): min_data_period: %d, min_time_period: %d",
        static_cast<int>(OrMinusOne(context.session_id())), context.active() ? 1 : 0,
        static_cast<int>(OrMinusOne(context.render_triggers().min_data_period_ms)),
        static_cast<int>(OrMinusOne(context.render_triggers().min_time_period_ms)));
  }
}

AppContext::AppContext() : session_id_(AppFramework::GetInstance().render_session_id()) {
  TIVRO_APP_LOG_INFO("AppContext created (session_id: %d)",
                     static_cast<int>(OrMinusOne(session_id_)));
  AppFramework::GetInstance().RegisterAppContext(*this);
}

AppContext::~AppContext() {
  TIVRO_APP_LOG_INFO("AppContext destroyed (session_id: %d)",
                     static_cast<int>(OrMinusOne(session_id_)));
  // Leaves the app list before render_triggers_ is destroyed: that destructor may run Update,
  // whose log walks the list and must not meet a half-destroyed context.
  AppFramework::GetInstance().UnregisterAppContext(*this);
  // The client unregisters itself from the manager as it goes.
}

void AppContext::SetActive(bool active) {
  // Set before registering, because Update may log this flag.
  active_ = active;
  if (active) {
    render_triggers_.Register();
  } else {
    render_triggers_.Unregister();
  }
}

AppFramework& AppFramework::GetInstance() {
  static AppFramework instance;
  return instance;
}

void AppFramework::RegisterAppContext(AppContext& context) {
  if (context.session_id().has_value()) {
    for (const AppContext& other : apps_) {
      if (other.session_id() == context.session_id()) {
        TIVRO_APP_LOG_WARN("AppContext registered with duplicate render session ID: %d",
                           static_cast<int>(*context.session_id()));
        // One warning is enough, however many contexts share the id.
        break;
      }
    }
  }
  apps_.push_back(context);
}

AppContext* AppFramework::FindAppByRenderSessionId(int32_t id) {
  for (AppContext& context : apps_) {
    if (context.session_id().has_value() && *context.session_id() == id) return &context;
  }
  return nullptr;
}

}  // namespace zandrel_display_offload::tivro::app
