#pragma once

// Test doubles of the legacy components the diagnostics call into
// (legacy_peers.h), until those components land. They are installed while
// the test program starts. Each double keeps what a test set and records
// what it was asked; the dump doubles write one marker line each.

#include <string>

namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers::testing {

struct PeerDoubles {
  // Set by the test.
  bool serial_uart = false;
  std::string local_name = "BCM4389 test double";
  // Recorded.
  int transport_dump_calls = 0;
  std::string transport_dump_uart_path;
  std::string transport_dump_lpm_path;
  int monitor_starts = 0;
  int monitor_stops = 0;
};

// The doubles' state.
PeerDoubles& Doubles();
void ResetDoubles();

// The marker lines the dump doubles write.
inline constexpr char kShimDumpMarker[] = "[hci shim double dump]\n";
inline constexpr char kActivitiesDumpMarker[] = "[activities logger double dump]\n";
inline constexpr char kTransportDumpMarker[] = "[transport layer double dump]\n";

}  // namespace android::hardware::bluetooth::V1_1::btlinux::debug::peers::testing
