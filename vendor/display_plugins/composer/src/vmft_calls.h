#pragma once

// composer_sim's calls on libvmfiletransfer (one client at a time):
//   vmft.create [<service> <version> <instance>]   the factory of the last
//                          library opened; default 5016 1 1; rc=-22 when refused
//   vmft.init | vmft.deinit
//   vmft.store <local path>
//   vmft.query <server name>                 prints size=<bytes>
//   vmft.retrieve <server name> <local path>
//   vmft.delete [<word0> <word1>]
//   vmft.wait_death <seconds>                waits until the client's death
//                          notifier ran (rc=0) or the time passed (rc=-110);
//                          prints deaths=<calls> client=<last number>
// Each line is flushed as it is printed, so a test can follow the run.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace composer {

class VmFtCalls {
 public:
  explicit VmFtCalls(std::ostream& out);
  ~VmFtCalls();
  VmFtCalls(const VmFtCalls&) = delete;
  VmFtCalls& operator=(const VmFtCalls&) = delete;

  // Runs call `op` (the part after "vmft."); false on a malformed call.
  bool Run(const std::string& op, const std::vector<std::string>& args, int number, void* library);

 private:
  struct State;
  std::ostream& out_;
  std::unique_ptr<State> state_;
};

}  // namespace composer
