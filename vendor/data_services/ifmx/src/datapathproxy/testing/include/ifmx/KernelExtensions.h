#pragma once

// The kernel extensions the modem proxy module needs that the host's kernel
// lacks, for the data-services daemon on the host: the "RMNET_WLAN" generic
// netlink family (FakeRmnetWlan) and the IPsec states (this kernel has no ESP
// type, so XFRM state requests are refused). Installed behind the netlink
// socket seam for its lifetime: those requests are answered in the process,
// every other request (routes, rules, addresses, XFRM policies, other generic
// families) goes to the kernel of the caller's network namespace.
//
// A state keeps its selector, addresses, SPI and output mark, never its keys;
// the requests' bytes are cleared once answered. After each change it
// rewrites a listing of what it holds (states, tuples, devices, forwardings, the encapsulation
// port), one item a line, to the file it was given:
//   xfrm-state spi 0x00002002 proto 50 src 10.0.0.2 dst 203.0.113.1 mark 0x20/0xff
//   datapath-tuple 1194000004110000
//   datapath-device wlan0 type 1
//   datapath-forwarding type 1 dev rmnet_rev0 addr 192.0.2.7
//   datapath-encap-port 4500 drop

#include <linux/xfrm.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "ifmx/FakeRmnetWlan.h"
#include "ifmx/NetlinkHelper.h"

namespace Ifmx::testing {

class KernelExtensions final : public NetlinkSocketOps {
 public:
  explicit KernelExtensions(std::string listing);
  ~KernelExtensions() override;
  KernelExtensions(const KernelExtensions&) = delete;
  KernelExtensions& operator=(const KernelExtensions&) = delete;

  int socket(int protocol) override;
  int enableExtAck(int fd) override;
  int bind(int fd) override;
  ssize_t sendmsg(int fd, const struct msghdr* msg) override;
  ssize_t recv(int fd, void* buf, size_t len) override;
  int close(int fd) override;

 private:
  struct Socket {
    int protocol = 0;
    int standIn = -1;            // its partner on the in-process peer (generic netlink)
    bool lastToStandIn = false;  // where the last request went
    std::deque<Bytes> replies;   // the answers to XFRM state requests
  };
  // (family, destination, SPI, protocol) of a state.
  using StateKey = std::tuple<uint16_t, std::string, uint32_t, uint8_t>;
  // What is kept of a state: never its keys.
  struct State {
    xfrm_usersa_info info;
    bool marked = false;
    uint32_t mark = 0;
    uint32_t mask = 0;
  };

  std::vector<Bytes> xfrm(const Bytes& request);
  void writeListing();

  std::string listing_;
  std::mutex mutex_;  // everything below
  FakeRmnetWlan rmnetWlan_;
  NetlinkSocketOps* previous_;
  NetlinkSocketOps& kernel_;
  std::map<int, Socket> sockets_;
  std::map<StateKey, State> states_;
};

}  // namespace Ifmx::testing
