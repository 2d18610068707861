#pragma once

// Kernel tests of the netlink library. ctest runs every case in a fresh user
// and network namespace (unshare -Urn), where the fixture builds a veth pair:
// v0 (index 7) with 10.0.0.2/24 and 2001:db8:1::2/64, default routes via
// 10.0.0.1 and 2001:db8:1::1.

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <string>

#include "ifmx/LogMgr.h"

namespace Ifmx::testing {

inline std::string run(const std::string& command) {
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

class KernelNamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Links are only ever built in a namespace of the test's own.
    ASSERT_TRUE(onlyLoopback()) << "run under unshare -Urn (a fresh network namespace)";
    const char* setup[] = {
        "ip link set lo up",
        "ip link add v0 index 7 type veth peer name v1",
        "ip link set v0 up",
        "ip link set v1 up",
        "ip addr add 10.0.0.2/24 dev v0",
        "ip route add default via 10.0.0.1",
        "ip -6 addr add 2001:db8:1::2/64 dev v0 nodad",
        "ip -6 route add default via 2001:db8:1::1 dev v0",
    };
    for (const char* command : setup) {
      ASSERT_EQ(run(command), "") << command;
    }
    LogMgr::clear();
  }
};

}  // namespace Ifmx::testing
