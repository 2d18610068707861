#include "flowprid/flowprid_client.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

constexpr uint32_t kAddFlow = 10;
constexpr uint32_t kDeleteFlow = 11;
constexpr uint32_t kAddLength = 128;
constexpr uint32_t kDeleteLength = 1024;

struct Service {
  std::mutex mutex;
  bool registered = false;
  flowprid_event_cb callback = nullptr;
  void* context = nullptr;
  int init_result = 0;
  int init_calls = 0;
  std::map<uint32_t, flowprid::testing::Flow> flows;
};

// Never destroyed: a client may end its registration while the process exits.
Service& service() {
  static Service* s = new Service;
  return *s;
}

uint32_t u32At(const uint8_t* bytes, size_t offset) {
  uint32_t v;
  std::memcpy(&v, bytes + offset, sizeof(v));
  return v;
}

}  // namespace

int flowprid_client_init(flowprid_event_cb callback, void* context) {
  Service& s = service();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.init_calls;
  if (s.init_result != 0) {
    return s.init_result;
  }
  if (callback == nullptr) {
    return EINVAL;
  }
  s.registered = true;
  s.callback = callback;
  s.context = context;
  return 0;
}

void flowprid_client_exit() {
  Service& s = service();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.registered = false;
  s.callback = nullptr;
  s.context = nullptr;
}

int flowprid_client_send(uint32_t type, const void* request, uint32_t request_len, void* reply,
                         uint32_t reply_len) {
  Service& s = service();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.registered) {
    return ENOTCONN;
  }
  const auto* bytes = static_cast<const uint8_t*>(request);
  if (bytes == nullptr) {
    return EINVAL;
  }
  if (type == kAddFlow && request_len == kAddLength) {
    flowprid::testing::Flow flow;
    std::memcpy(&flow.family, bytes + 4, 4);
    std::memcpy(flow.source.data(), bytes + 8, 16);
    std::memcpy(flow.destination.data(), bytes + 24, 16);
    std::memcpy(&flow.port, bytes + 40, 2);
    if (flow.family != 2 && flow.family != 10) {
      return EINVAL;
    }
    s.flows[u32At(bytes, 0)] = flow;
  } else if (type == kDeleteFlow && request_len == kDeleteLength && bytes[0] == 1) {
    if (s.flows.erase(u32At(bytes, 4)) == 0) {
      return ENOENT;
    }
  } else {
    return EINVAL;
  }
  if (reply != nullptr) {
    std::memset(reply, 0, reply_len);
  }
  return 0;
}

namespace flowprid::testing {

std::map<uint32_t, Flow> flows() {
  std::lock_guard<std::mutex> lock(service().mutex);
  return service().flows;
}

bool registered() {
  std::lock_guard<std::mutex> lock(service().mutex);
  return service().registered;
}

int initCalls() {
  std::lock_guard<std::mutex> lock(service().mutex);
  return service().init_calls;
}

void setInitResult(int result) {
  std::lock_guard<std::mutex> lock(service().mutex);
  service().init_result = result;
}

void restart() {
  flowprid_event_cb callback = nullptr;
  void* context = nullptr;
  {
    Service& s = service();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.flows.clear();
    callback = s.callback;
    context = s.context;
    s.registered = false;
  }
  if (callback != nullptr) {
    callback(1, nullptr, 0, context);
  }
}

void reset() {
  Service& s = service();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.registered = false;
  s.callback = nullptr;
  s.context = nullptr;
  s.init_result = 0;
  s.init_calls = 0;
  s.flows.clear();
}

}  // namespace flowprid::testing
