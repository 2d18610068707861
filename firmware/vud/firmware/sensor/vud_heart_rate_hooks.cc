/*
 * Holds one hook table and one gating callback in process-wide pointers and passes heart rate
 * samples and gating requests through them. The table and the callback may arrive in either order,
 * because whichever comes second completes the hand-over. Entries of the table are optional, so
 * each is tested for null before use.
 */
#include "vud/vud_heart_rate_hooks.h"

#include <mutex>

#include "pw_sync/mutex.h"

namespace vud {
namespace {

// Registration (the server's worker) and calls (the context hub's thread)
// meet under the lock.
pw::sync::Mutex g_lock;
const VudHeartRateHooks* g_hooks = nullptr;
VudHeartRateGatingCallback g_gating_callback = nullptr;

const VudHeartRateHooks* Hooks() {
  std::lock_guard lock(g_lock);
  return g_hooks;
}

}  // namespace

void VudRegisterHeartRateHooks(const VudHeartRateHooks* hooks) {
  std::lock_guard lock(g_lock);
  g_hooks = hooks;
  // A callback set before the hooks existed is handed over here. The hook runs with g_lock held,
  // so it must not call back into functions that take this non-recursive lock.
  if (hooks != nullptr && hooks->set_gating_callback != nullptr) {
    hooks->set_gating_callback(g_gating_callback);
  }
}

bool VudInjectHeartRate(uint64_t time_ns, int32_t heart_rate, int32_t accuracy) {
  const VudHeartRateHooks* hooks = Hooks();
  // Hooks() has released the lock by now, so inject runs unlocked and the table must stay valid
  // while calls are in progress.
  if (hooks == nullptr || hooks->inject == nullptr) return false;
  hooks->inject(time_ns, heart_rate, accuracy);
  return true;
}

void VudSetHeartRateGatingCallback(VudHeartRateGatingCallback callback) {
  std::lock_guard lock(g_lock);
  g_gating_callback = callback;
  if (g_hooks != nullptr && g_hooks->set_gating_callback != nullptr) {
    g_hooks->set_gating_callback(callback);
  }
}

void VudReplayHeartRateGating(const pw::Function<void(bool run)>& replay) {
  const VudHeartRateHooks* hooks = Hooks();
  if (hooks != nullptr && hooks->replay_gating != nullptr) hooks->replay_gating(replay);
}

}  // namespace vud
