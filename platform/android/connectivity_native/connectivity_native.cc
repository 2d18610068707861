/*
 * Keeps the set of blocked ports in process memory and lets a test choose the results of coming
 * block calls and read the call counts. The C functions and the testing functions work on one
 * shared state, under its mutex.
 */
#include "android/connectivity_native.h"

#include <arpa/inet.h>

#include <cerrno>
#include <deque>
#include <mutex>

namespace {

struct State {
  std::mutex mutex;
  std::set<uint16_t> blocked;
  std::deque<int> scripted;
  int blockCalls = 0;
  int unblockCalls = 0;
};

// Never destroyed: the port store gives its ports back while the process
// exits, after statics constructed later than it are gone.
State& state() {
  static State* s = new State;
  return *s;
}

}  // namespace

extern "C" int AConnectivityNative_blockPortForBind(in_port_t port) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.blockCalls;
  // With {EAGAIN, 0} scripted, the first call returns EAGAIN and blocks nothing, the second takes
  // the 0 and blocks its port, and the third finds the queue empty and blocks as well.
  if (!s.scripted.empty()) {
    int result = s.scripted.front();
    s.scripted.pop_front();
    if (result != 0) {
      return result;
    }
  }
  // Stored in host order, as blockedPorts reports it; blocking a port twice keeps one entry, so
  // one unblock frees it.
  s.blocked.insert(ntohs(port));
  return 0;
}

extern "C" int AConnectivityNative_unblockPortForBind(in_port_t port) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.unblockCalls;
  // A port that is not blocked gives ENOENT, yet the call has been counted.
  return s.blocked.erase(ntohs(port)) != 0 ? 0 : ENOENT;
}

extern "C" int AConnectivityNative_unblockAllPortsForBind() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.blocked.clear();
  return 0;
}

namespace connectivity_native::testing {

std::set<uint16_t> blockedPorts() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().blocked;
}

void scriptBlockResults(const std::vector<int>& results) {
  std::lock_guard<std::mutex> lock(state().mutex);
  // Replaces results left over from an earlier script instead of adding to them.
  state().scripted.assign(results.begin(), results.end());
}

int blockCalls() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().blockCalls;
}

int unblockCalls() {
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().unblockCalls;
}

void reset() {
  std::lock_guard<std::mutex> lock(state().mutex);
  state().blocked.clear();
  state().scripted.clear();
  state().blockCalls = 0;
  state().unblockCalls = 0;
}

}  // namespace connectivity_native::testing
