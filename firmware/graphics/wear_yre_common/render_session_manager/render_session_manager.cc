// Keeps the list of live render sessions and what is derived from it. Registered factories decide
// which requests can be served; a granted request puts its session in sessions_, and from then on
// locale, health, ambient and audio events fan out over that list. selected_ is a derived view,
// rebuilt from sessions_ by onRenderSessionAttributeChanged. A session leaves through
// onRenderSessionClose, which reset calls itself for a session whose destroy did not. Telemetry
// and the capabilities listener are optional, so both are checked for null before use.
#define PW_LOG_MODULE_NAME "RSM_Manager"

#include "display_offload/render_session_manager/render_session_manager.h"

#include <algorithm>

#include "pw_log/log.h"

namespace display_offload::render_session_manager {

// The first info registered for a type stays; a later factory of the same type changes nothing
// here. A null info, or a type outside 0 to kMaxRendererType, is dropped before the type is used
// as an index.
void DisplayOffloadCapabilities::setRendererInfo(const RendererInfo* info) {
  if (info == nullptr) return;
  const int type = static_cast<int>(info->getType());
  if (type < 0 || type > kMaxRendererType) return;
  if (!renderers_[type].has_value()) renderers_[type] = info;
}

RenderSessionManager::~RenderSessionManager() {
  // The callbacks go first, so nothing that runs while the sessions are released can call into an
  // owner that may be going away too.
  all_sessions_closed_ = nullptr;
  sessions_changed_ = nullptr;
  selected_.clear();
  sessions_.clear();
}

pw::Status RenderSessionManager::addRenderSessionFactory(RenderSessionFactory& factory) {
  if (factories_.full()) {
    PW_LOG_ERROR("Maximum number of render session factories reached (%zu)", factories_.size());
    return pw::Status::ResourceExhausted();
  }
  // Stored as a bare pointer, so the factory must outlive its use by the manager. Registration
  // order matters: a request goes to the first factory that can handle it.
  factories_.push_back(&factory);
  capabilities_.setRendererInfo(&factory.getRendererInfo());
  publishCapabilities();
  return pw::OkStatus();
}

RenderSessionManager::RequestRenderSessionResult RenderSessionManager::requestRenderSession(
    RenderSessionParams params) {
  RequestRenderSessionResult result;
  PW_LOG_INFO("Requesting render session with type %d", static_cast<int>(params.renderer_type));
  if (sessions_.full()) {
    PW_LOG_ERROR("Maximum number of render sessions reached (%zu)", sessions_.size());
    result.error = "Maximum number of render sessions reached";
    // The one refusal that sets retriable, since closing a session makes room for the same
    // request.
    result.retriable = true;
    return result;
  }
  if (getRenderSession(params.id) != nullptr) {
    PW_LOG_ERROR("Renderer id %d is already registered", params.id);
    result.error = "Renderer ID already registered";
    return result;
  }
  // params is moved into the factory below, so the id and type needed afterwards are copied first.
  const int id = params.id;
  const RendererType type = params.renderer_type;
  std::shared_ptr<RenderSession> session;
  for (RenderSessionFactory* factory : factories_) {
    if (factory->canHandle(params)) {
      session = factory->createRenderSession(std::move(params), *this);
      // If the chosen factory returns null, no other is tried and the request ends as an unknown
      // renderer type.
      break;
    }
  }
  if (session == nullptr) {
    PW_LOG_ERROR("Unknown renderer type %d", static_cast<int>(type));
    result.error = "Unknown renderer type";
    return result;
  }
  // Listed before start, so that a lookup or a close made while starting finds the session.
  sessions_.push_back(session);
  if (telemetry_ != nullptr) telemetry_->onSessionCreated(id);
  if (pw::Status started = session->start(); !started.ok()) {
    PW_LOG_ERROR("Failed to start render session: %s", started.str());
    result.error = "Failed to start render session";
    session->destroy();
    return result;
  }
  // A locale that arrived before this session existed is replayed to it; onNewLocaleConfig reaches
  // only sessions already listed.
  if (locale_.has_value()) session->onNewLocaleConfig(*locale_).IgnoreError();
  onRenderSessionAttributeChanged(id);
  result.session = std::move(session);
  return result;
}

std::shared_ptr<RenderSession> RenderSessionManager::getRenderSession(int id) const {
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    if (session->id() == id) return session;
  }
  return nullptr;
}

// ids is the whole selection: a session it does not name is deselected. An id without a session
// has no effect here, but telemetry still receives it.
void RenderSessionManager::setSelectedRenderSessions(pw::span<const int32_t> ids) {
  // Setters may re-sort the list being walked: walk a copy.
  SessionList sessions = sessions_;
  for (const std::shared_ptr<RenderSession>& session : sessions) {
    const bool selected = std::find(ids.begin(), ids.end(), session->id()) != ids.end();
    session->setIsSelected(selected);
  }
  if (telemetry_ != nullptr) telemetry_->onSelectionChanged(ids);
  onRenderSessionAttributeChanged(0);
}

// The id is ignored and the whole view is rebuilt. Lowest z order comes first, so sessions at 4
// and 1 are listed as 1, 4; the order of equal values is unspecified, as std::sort is not stable.
void RenderSessionManager::onRenderSessionAttributeChanged(int) {
  selected_.clear();
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    if (session->isSelected()) selected_.push_back(session);
  }
  std::sort(selected_.begin(), selected_.end(),
            [](const std::shared_ptr<RenderSession>& a, const std::shared_ptr<RenderSession>& b) {
              return a->getZOrder() < b->getZOrder();
            });
  if (sessions_changed_) sessions_changed_();
}

// Telemetry is told before the lookup, so it hears of an id that is not listed as well. When the
// last session goes, sessions_changed_ runs before all_sessions_closed_.
void RenderSessionManager::onRenderSessionClose(int id) {
  if (telemetry_ != nullptr) telemetry_->onSessionDestroyed(id);
  for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
    if ((*it)->id() != id) continue;
    PW_LOG_INFO("Removing render session with ID %d", id);
    // Keep the session alive until the lists no longer name it.
    std::shared_ptr<RenderSession> closing = *it;
    sessions_.erase(it);
    onRenderSessionAttributeChanged(id);
    if (all_sessions_closed_ && sessions_.empty()) all_sessions_closed_();
    return;
  }
  PW_LOG_WARN("Did not find session to close with ID %d", id);
}

pw::Status RenderSessionManager::reset() {
  while (!sessions_.empty()) {
    // Holds a reference of its own, because destroy may erase the list's entry and the id is still
    // needed afterwards.
    std::shared_ptr<RenderSession> first = sessions_.front();
    const size_t before = sessions_.size();
    first->destroy();
    // A session whose destroy does not unregister is dropped here, so
    // the loop ends.
    if (sessions_.size() == before) onRenderSessionClose(first->id());
    if (sessions_.size() == before) sessions_.erase(sessions_.begin());
  }
  low_power_updates_ = false;
  publishCapabilities();
  return pw::OkStatus();
}

void RenderSessionManager::publishCapabilities() {
  if (listener_ != nullptr) listener_->onDisplayOffloadCapabilitiesChanged(capabilities_);
}

void RenderSessionManager::setSupportedSystemFeatures(uint32_t flags) {
  capabilities_.setSupportedSystemFeatures(flags);
  publishCapabilities();
}

void RenderSessionManager::setDisplayOffloadCapabilitiesChangedListener(
    platform::IDisplayOffloadCapabilitiesChangedListener* listener) {
  listener_ = listener;
  // A new listener gets the current capabilities at once instead of waiting for a change. Passing
  // null unsubscribes, and this call then does nothing.
  publishCapabilities();
}

void RenderSessionManager::endLowPowerDisplayUpdates() {
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    session->endLowPowerDisplayUpdates();
  }
  low_power_updates_ = false;
}

pw::Status RenderSessionManager::onNewLocaleConfig(const LocaleConfig& locale) {
  locale_ = locale;
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    session->onNewLocaleConfig(locale).IgnoreError();
  }
  return pw::OkStatus();
}

// Refused while low_power_updates_ is false, as it is after reset or endLowPowerDisplayUpdates.
// Otherwise a session's own error is dropped, so one that refuses the event neither stops the rest
// nor changes the result.
pw::Status RenderSessionManager::onAmbientTransitionEvent(AmbientTransitionEvent event) {
  if (!low_power_updates_) return pw::Status::FailedPrecondition();
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    session->onAmbientTransitionEvent(event).IgnoreError();
  }
  return pw::OkStatus();
}

pw::Status RenderSessionManager::onAudioStateEvent(AudioStateEvent event) {
  if (!low_power_updates_) return pw::Status::FailedPrecondition();
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    session->onAudioStateEvent(event).IgnoreError();
  }
  return pw::OkStatus();
}

// Unlike ambient and audio events, health data is passed on whatever low_power_updates_ says.
pw::Status RenderSessionManager::onNewHealthData(const HealthDataPayload& data) {
  for (const std::shared_ptr<RenderSession>& session : sessions_) {
    session->onNewHealthData(data).IgnoreError();
  }
  return pw::OkStatus();
}

}  // namespace display_offload::render_session_manager
