#pragma once

// Tests of the modem proxy module that change links: ctest runs every case in
// a fresh user and network namespace (unshare -Urn). The fixture builds a veth
// pair wlan0 / peer0 (no automatic link-local addresses) and sets up a
// temporary path root with the recovery store on it.

#include <gtest/gtest.h>
#include <net/if.h>

#include <cstdio>
#include <string>

#include "ifmx/IfmxRecovery.h"
#include "ifmx/LogMgr.h"
#include "pathroot/pathroot.h"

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

inline int countLines(const std::string& text) {
  int count = 0;
  for (const std::string& line : LogMgr::lines()) {
    count += line.find(text) != std::string::npos ? 1 : 0;
  }
  return count;
}

class NamespaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(onlyLoopback()) << "run under unshare -Urn (a fresh network namespace)";
    const char* setup[] = {
        "ip link set lo up",
        "ip link add wlan0 type veth peer name peer0",
        "ip link set wlan0 addrgenmode none",
        "ip link set peer0 addrgenmode none",
        "ip link set peer0 up",
    };
    for (const char* command : setup) {
      ASSERT_EQ(run(command), "") << command;
    }
    ASSERT_TRUE(vek::pathroot::MakeParentDirs(IfmxRecovery::kPath));
    ASSERT_EQ(IfmxRecovery::init(), 0);
    LogMgr::clear();
  }
  void TearDown() override { IfmxRecovery::deinit(); }

  vek::pathroot::TempRoot root_{"ifmx_modemproxy_test"};
};

}  // namespace Ifmx::testing
