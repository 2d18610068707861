#include "flowprid/flowprid_testing.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace flowprid::testing {

namespace {

std::mutex g_mutex;
std::unique_ptr<Server> g_server;

Server& server() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_server == nullptr) {
    g_server = std::make_unique<Server>();
    g_server->start();
  }
  return *g_server;
}

}  // namespace

void reset() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_server.reset();
  g_server = std::make_unique<Server>();
  g_server->start();
}

std::map<uint32_t, Flow> flows() { return server().flows(); }

bool registered() { return server().registered(); }

int initCalls() { return server().registrations(); }

void setInitResult(int result) { server().setRegistrationResult(result); }

void restart() {
  Server& s = server();
  const int before = s.registrations();
  s.stop();
  s.start();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (s.registrations() == before && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace flowprid::testing
