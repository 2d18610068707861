#pragma once

// The commands of vud_tool, a client of the MCU's sensor framework on the
// application processor. Usage:
//
//   vud_tool [--channel N] COMMAND [ARGS]
//
//   servers                        the framework's servers with an identifier
//                                  and their handles, then the sensors
//   sensors                        each sensor: handle, name, type, vendor
//   registry-get PATH              a registry node's properties and children
//   registry-set PATH NAME=VALUE...
//                                  sets properties; "registry-set / loaded=1"
//                                  tells the MCU its registry is complete
//   sync-time                      gives the MCU's time manager a sync point:
//                                  this host's boot-time clock against the
//                                  MCU's time
//   sample [--sensor NAME|HANDLE] --rate HZ [--seconds S] [--latency-ms L]
//                                  starts sampling (default: the first
//                                  sensor), prints every batch until the
//                                  samples span S seconds of the MCU's time
//                                  (default 2), then stops and prints the
//                                  answer
//   bandwidth [--count N] [--size B] [--series LIST]
//                                  the test server's transport bandwidth
//                                  test: series of N test messages of B
//                                  payload bytes (default 1000 of 200) to
//                                  the MCU ("to"), from it ("from", counted
//                                  here) and through its loopback ("loop");
//                                  LIST is a comma-separated choice (default
//                                  all three)
//
// --channel N picks the framework's link channel "vudN" (1-15, default 1),
// node "/dev/pellak" or "/dev/pellak_vudN" under the path root
// (VEK_SIM_ROOT). Exit status 0 on success, 1 on a failed request, 2 on a
// usage error.

#include <ostream>
#include <string>
#include <vector>

namespace vek::vud_tool {

int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vek::vud_tool
