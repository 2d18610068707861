#pragma once

// Tests of held ports: ctest runs every case in a fresh user and network
// namespace (unshare -Urn), whose loopback is brought up and whose reserved
// local port list starts empty.

#include <android/connectivity_native.h>
#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ifmx/LogMgr.h"

namespace Ifmx::testing {

inline std::string shell(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return "popen failed";
  }
  char buffer[512];
  while (fgets(buffer, sizeof(buffer), pipe) != nullptr) {
    out += buffer;
  }
  pclose(pipe);
  return out;
}

inline std::string reservedPorts() {
  std::ifstream in("/proc/sys/net/ipv4/ip_local_reserved_ports");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline int logCount(const std::string& text) {
  int count = 0;
  for (const std::string& line : LogMgr::lines()) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

inline bool onlyLoopback() {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) {
    return false;
  }
  bool only = true;
  for (struct if_nameindex* n = names; n->if_index != 0; ++n) {
    only = only && std::string(n->if_name) == "lo";
  }
  if_freenameindex(names);
  return only;
}

class PortsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onlyLoopback()) << "run under unshare -Urn (a fresh network namespace)";
    ASSERT_EQ(shell("ip link set lo up"), "");
    ASSERT_EQ(reservedPorts(), "\n");
    connectivity_native::testing::reset();
    LogMgr::clear();
  }
};

}  // namespace Ifmx::testing
