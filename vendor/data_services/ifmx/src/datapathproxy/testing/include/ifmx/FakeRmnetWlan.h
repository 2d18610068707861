#pragma once

// The kernel's "RMNET_WLAN" generic netlink family, in-process behind the
// netlink socket seam: it resolves the family's id, keeps the tuples,
// devices, forwardings, encapsulation port and its action as the kernel
// extension would, answers each request with an ACK or the kernel's error
// (EEXIST for a forwarding or tuple already there, ENOENT for one that is
// missing) and returns the tuples on command 14. Every request's command is
// recorded. Installed for its lifetime.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ifmx/DatapathProxy.h"
#include "ifmx/FakeNetlinkKernel.h"

namespace Ifmx::testing {

class FakeRmnetWlan {
 public:
  static constexpr uint16_t kFamilyId = 0x23;

  FakeRmnetWlan();

  struct Request {
    uint8_t command;
    std::vector<Bytes> tuples;  // the 8-byte tuples of attribute 1, in order
  };

  const std::vector<Request>& requests() const { return requests_; }
  std::vector<uint8_t> commands() const;
  const std::vector<Bytes>& tuples() const { return tuples_; }
  // Forwardings as (network type, interface, address).
  const std::set<std::tuple<uint8_t, std::string, std::string>>& forwardings() const {
    return forwardings_;
  }
  const std::map<std::string, uint8_t>& devices() const { return devices_; }
  uint16_t encapPort() const { return encapPort_; }  // host order, 0 when unset
  bool encapDrop() const { return encapDrop_; }
  // The family is missing (as on a kernel without the extension).
  void setAbsent(bool absent) { absent_ = absent; }
  // The next request of the family fails with this kernel error.
  void failNext(int32_t code) { failNext_ = code; }
  void clearRequests() { requests_.clear(); }
  FakeNetlinkKernel& kernel() { return kernel_; }
  // Requests of other netlink protocols go to `handler` (without one they
  // are refused with EINVAL).
  void setOtherProtocols(FakeNetlinkKernel::Handler handler) {
    otherProtocols_ = std::move(handler);
  }

 private:
  std::vector<Bytes> handle(int protocol, const Bytes& request);
  int32_t apply(uint8_t command, const std::map<int, Bytes>& attrs,
                const std::vector<Bytes>& tuples);

  FakeNetlinkKernel kernel_;
  std::vector<Request> requests_;
  std::vector<Bytes> tuples_;
  std::set<std::tuple<uint8_t, std::string, std::string>> forwardings_;
  std::map<std::string, uint8_t> devices_;
  uint16_t encapPort_ = 0;
  bool encapDrop_ = false;
  bool absent_ = false;
  int32_t failNext_ = 0;
  FakeNetlinkKernel::Handler otherProtocols_;
};

}  // namespace Ifmx::testing
