// The modem's remote socket messages and the datapath proxy's replies, of any
// bytes. The first byte picks the input:
//   0  a tuple reply of the datapath proxy (the rest is the reply datagram),
//   1  a release indication, 2  a set-option indication, 3  a filter
//      indication (the rest is the decoded record, missing bytes zero),
//   4  a remote socket request (the decoded record), served only inside a
//      user and network namespace of the fuzzer's own, since it binds
//      sockets and rewrites the namespace's reserved-port list,
//   5  a raw DFS indication as the modem sends it: the next byte is its
//      message id, the rest its encoded TLVs; it reaches the module's DFS
//      client through the messaging library (requests of more than four
//      sockets are skipped, so that one input stays quick, and served only
//      inside the namespace).
// The datapath proxy is the in-process stand-in; nothing else is touched.

#include <fcntl.h>
#include <linux/genetlink.h>
#include <sched.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ifmx/DatapathProxy.h"
#include "ifmx/FakeRmnetWlan.h"
#include "ifmx/LogMgr.h"
#include "ifmx/ModemProxy.h"
#include "ifmx/ProxySocket.h"
#include "ovmi_client.h"
#include "ovmi_tlv.h"

namespace {

bool writeFile(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// Root of a fresh user namespace with its own network namespace.
bool enterNamespace() {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return false;
  }
  writeFile("/proc/self/setgroups", "deny");
  return writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
         writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

template <typename Record>
void fill(Record& record, const uint8_t* data, size_t size) {
  std::memset(&record, 0, sizeof(record));
  std::memcpy(&record, data, size < sizeof(record) ? size : sizeof(record));
}

// Entered while the process has one thread: at the fuzzer's start, or at
// the first input when replayed.
bool isolated() {
  static const bool entered = [] {
    Ifmx::LogMgr::setMinLevel(5);
    return enterNamespace();
  }();
  return entered;
}

// The module with its DFS client open on an in-process modem that accepts
// the bind, the registration and every allocated-socket answer.
Ifmx::ModemProxy& moduleWithDfsClient() {
  static Ifmx::ModemProxy* module = [] {
    ovmi::testing::registerService(
        DFS_SERVICE_ID_V01,
        [](unsigned int id, const uint8_t*, unsigned int, std::vector<uint8_t>& resp) {
          dfs_simple_resp_msg_v01 ok{};
          return ovmi::tlv::encode(id, ovmi::tlv::Kind::kResponse, &ok, sizeof(ok), resp) ? 0 : -1;
        },
        [](unsigned int, const uint8_t*, unsigned int) { return 0; });
    auto* m = new Ifmx::ModemProxy();
    std::lock_guard<std::mutex> lock(m->mutexForTesting());
    m->initDfsOvmiClient();
    return m;
  }();
  return *module;
}

void rawIndication(const uint8_t* data, size_t size) {
  if (size == 0 || !isolated()) {
    return;
  }
  Ifmx::ModemProxy& module = moduleWithDfsClient();
  const unsigned int msg_id = data[0];
  ++data;
  --size;
  if (msg_id == OVMI_DFS_REMOTE_SOCKET_REQUEST_IND_V01) {
    static dfs_remote_socket_request_ind_msg_v01 request;
    if (ovmi::tlv::decode(msg_id, ovmi::tlv::Kind::kIndication, data, size, &request,
                          sizeof(request)) &&
        request.socket_info_len > 4) {
      return;
    }
  }
  ovmi::testing::indicate(DFS_SERVICE_ID_V01, msg_id, data, static_cast<unsigned int>(size));
  std::lock_guard<std::mutex> lock(module.mutexForTesting());
  module.proxySocket().deleteAllPorts();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  isolated();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  isolated();
  static std::mutex lock;
  static Ifmx::ProxySocket proxy(
      [](int32_t, uint16_t) { return std::make_tuple(std::string(), std::string(), false); },
      &lock);
  if (size == 0) {
    return 0;
  }
  // A fresh family per input: it keeps what it was sent.
  Ifmx::testing::FakeRmnetWlan family;
  const uint8_t kind = data[0];
  ++data;
  --size;
  switch (kind) {
    case 0: {
      Ifmx::testing::Bytes reply(data, data + size);
      Ifmx::testing::FakeNetlinkKernel raw;
      raw.setHandler([&reply](int, const Ifmx::testing::Bytes& request) {
        uint16_t type;
        std::memcpy(&type, request.data() + 4, 2);
        if (type == GENL_ID_CTRL) {
          struct genlmsghdr genl {};
          uint16_t id = Ifmx::testing::FakeRmnetWlan::kFamilyId;
          return std::vector<Ifmx::testing::Bytes>{Ifmx::testing::NetlinkBuilder(GENL_ID_CTRL, 0)
                                                       .payload(&genl, sizeof(genl))
                                                       .attr(CTRL_ATTR_FAMILY_ID, &id, sizeof(id))
                                                       .build()};
        }
        return std::vector<Ifmx::testing::Bytes>{reply};
      });
      dfs_request_socket_info_type_v01 ports[4];
      Ifmx::datapathProxyGetPortTuples(ports, 4);
      break;
    }
    case 1: {
      dfs_remote_socket_release_ind_msg_v01 release;
      fill(release, data, size);
      proxy.socketReleaseInd(release);
      break;
    }
    case 2: {
      dfs_remote_socket_set_option_ind_msg_v01 option;
      fill(option, data, size);
      proxy.socketOptionInd(option);
      break;
    }
    case 3: {
      static dfs_reverse_ip_transport_filters_updated_ind_msg_v01 filters;
      fill(filters, data, size);
      proxy.updateDfsReverseIpTransportFilters(filters.filter_rules_valid, filters.filter_rules_len,
                                               filters.filter_rules, filters.filter_action);
      break;
    }
    case 4: {
      if (!isolated()) {
        break;
      }
      dfs_remote_socket_request_ind_msg_v01 request;
      fill(request, data, size);
      // At most a few sockets, so that one input stays quick.
      if (request.socket_info_len > 4) {
        request.socket_info_len = 4;
      }
      static dfs_remote_socket_allocated_req_msg_v01 answer;
      Ifmx::PortUtils::getInstance().reservePorts(request, answer);
      Ifmx::PortUtils::getInstance().deleteAllPorts();
      break;
    }
    case 5:
      rawIndication(data, size);
      break;
    default:
      break;
  }
  return 0;
}
