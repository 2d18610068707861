/*
 * Implements the test service so that each call leaves its name in a shared list and returns a
 * status the test can choose. The methods end in Record, which takes the mutex that also guards
 * the selected ids. Two of them answer through their callback first: requestRenderSession sends
 * back the text built by Describe, and beginLowPowerDisplayControl reports success. The remaining
 * methods leave their callbacks alone, so a test should not wait for one.
 */
#include "test_display_offload.h"

#include <sstream>

namespace displayoffload3_test {
namespace {

// Keeps an absent list apart from an empty one: the first gives "-", the second "[]". A list of
// "clock" and an absent element gives "[clock;-;]".
void Bindings(std::ostringstream& out,
              const std::optional<std::vector<std::optional<std::string>>>& list) {
  if (!list) {
    out << "-";
    return;
  }
  out << "[";
  for (const auto& item : *list) out << (item ? *item : "-") << ";";
  out << "]";
}

}  // namespace

// Tests compare this text as a whole, so the order and separators matter. The edges of the
// rectangle come out as bottom, left, right, top.
std::string Describe(const d3::IDisplayOffload::RenderSessionParams& params) {
  std::ostringstream out;
  out << static_cast<int32_t>(params.rendererType) << " " << params.reserved << " "
      << params.sessionId << " " << params.zOrder << " " << params.boundingBox.bottom << ","
      << params.boundingBox.left << "," << params.boundingBox.right << "," << params.boundingBox.top
      << " " << (params.failureListener ? "binder" : "null") << " "
      << (params.messageReceiver ? "binder" : "null") << " ";
  Bindings(out, params.authorizedBindings);
  out << " ";
  Bindings(out, params.prohibitedBindings);
  return out.str();
}

// Takes the mutex itself, so callers must not hold it: std::mutex cannot be locked twice by one
// thread. The status is read under the same lock.
ndk::ScopedAStatus TestDisplayOffload::Record(const char* name) {
  std::lock_guard lock(mutex);
  calls.emplace_back(name);
  return ndk::ScopedAStatus::fromStatus(result);
}

ndk::ScopedAStatus TestDisplayOffload::requestRenderSession(
    const d3::IDisplayOffload::RenderSessionParams& params,
    const std::shared_ptr<d3::IRenderSessionRequestCallback>& callback) {
  // The callback runs before the call is recorded and without the lock, so it may itself use the
  // mutex, but it will not find this call's name in the list yet. It is sent even when the chosen
  // result is an error.
  if (callback != nullptr) callback->onOpenFailed(Describe(params), true);
  return Record("requestRenderSession");
}

ndk::ScopedAStatus TestDisplayOffload::registerDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>&) {
  return Record("registerDisplayOffloadCapabilitiesChangedListener");
}
ndk::ScopedAStatus TestDisplayOffload::unregisterDisplayOffloadCapabilitiesChangedListener(
    const std::shared_ptr<d3::IDisplayOffloadCapabilitiesChangedListener>&) {
  return Record("unregisterDisplayOffloadCapabilitiesChangedListener");
}
ndk::ScopedAStatus TestDisplayOffload::setSelectedRenderSessions(const std::vector<int32_t>& ids) {
  {
    // The inner block releases the lock before Record takes it again; without it this thread would
    // block itself.
    std::lock_guard lock(mutex);
    selected = ids;
  }
  return Record("setSelectedRenderSessions");
}
// The requested state is ignored, and the answer is SUCCESS whatever status the call itself
// returns.
ndk::ScopedAStatus TestDisplayOffload::beginLowPowerDisplayControl(
    const std::shared_ptr<d3::IDisplayControlCallback>& callback, const d3::DisplayControlState&) {
  if (callback != nullptr) {
    callback->onBeginLowPowerDisplayControlResponse(d3::IDisplayControlCallback::Response::SUCCESS);
  }
  return Record("beginLowPowerDisplayControl");
}
ndk::ScopedAStatus TestDisplayOffload::beginLowPowerDisplayUpdates(
    const std::shared_ptr<d3::IDisplayControlCallback>&) {
  return Record("beginLowPowerDisplayUpdates");
}
ndk::ScopedAStatus TestDisplayOffload::endLowPowerDisplayUpdates(
    const std::shared_ptr<d3::IDisplayControlCallback>&) {
  return Record("endLowPowerDisplayUpdates");
}
ndk::ScopedAStatus TestDisplayOffload::endLowPowerDisplayControl(
    const std::shared_ptr<d3::IDisplayControlCallback>&) {
  return Record("endLowPowerDisplayControl");
}
// No statistics are delivered; the call is only recorded.
ndk::ScopedAStatus TestDisplayOffload::getOffloadCycleStats(
    const std::shared_ptr<d3::IDisplayOffloadCycleStatsCallback>&) {
  return Record("getOffloadCycleStats");
}
ndk::ScopedAStatus TestDisplayOffload::setLocaleConfig(
    const d3::LocaleConfig&, const std::shared_ptr<d3::ILocaleConfigCallback>&) {
  return Record("setLocaleConfig");
}
ndk::ScopedAStatus TestDisplayOffload::setBrightnessConfig(
    const d3::BrightnessConfig&, const std::shared_ptr<d3::IBrightnessConfigCallback>&) {
  return Record("setBrightnessConfig");
}
ndk::ScopedAStatus TestDisplayOffload::setGestureConfig(
    const d3::GestureConfig&, const std::shared_ptr<d3::IGestureConfigCallback>&) {
  return Record("setGestureConfig");
}
ndk::ScopedAStatus TestDisplayOffload::getFramebuffer(
    const std::shared_ptr<d3::IGetFramebufferCallback>&) {
  return Record("getFramebuffer");
}
// Clears nothing in this object: the recorded calls, including this one, and the selected ids
// stay.
ndk::ScopedAStatus TestDisplayOffload::reset(const std::shared_ptr<d3::IResetCallback>&) {
  return Record("reset");
}

}  // namespace displayoffload3_test
