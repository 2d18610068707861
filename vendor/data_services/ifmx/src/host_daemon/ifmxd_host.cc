// ifmxd_host: the data-services daemon on the host.
//
//   ifmxd_host [--module PATH]... [--ll-iface NAME] [--modem-script FILE] [--llc-config VALUE]
//
// It opens the recovery store ("/data/vendor/ifmxd/ifmx_recovery" under the
// path root, VEK_SIM_ROOT), loads each module library (by default the modem
// proxy module of this build), instantiates every module description the
// libraries registered, and serves clients on its socket
// (ifmx/ClientProtocol.h). It watches the modem's link-local interface
// (--ll-iface, default "rmnet_ll0") in its network namespace: an IPv6
// address coming or going is interface event 18 or 10 to the modules, the
// interface going up or down is the vendor-hook event 22 or 23 to clients.
// Client commands served: 0 (ready), 4 (the link-local network handle, asked
// of the modules); vendor-hook command 100 (drop counts) is answered as not
// available. --llc-config sets the LLC configuration's prioritisation value
// (0, the default, leaves flow priority off). SIGTERM or SIGINT ends it.
//
// The modem is scripted: without --modem-script it comes into service at
// start (as after "is") and stays silent. A script (a host file) holds one step per line, "#"
// comments:
//   wait <ms>       pause (wall clock)
//   clients <n>     wait until n clients have subscribed
//   oos | is        the modem goes out of / comes back into service: the
//                   restart chain CbChain::SSR hears {0, 1} or {0, 0}, the
//                   modules system event 2 or 3, clients event 27 or 26
//   dfs-request <identifier> <family> <transport> <port> [<property> <min> <max>]
//                   the modem's DFS service asks for one remote socket
//                   (family 4, 6 or 16; transport 6, 17 or 255; port 0 for
//                   any; property 0 default, 1 adjacent, 2 symmetric) once a
//                   client has registered for its indications (at most 10 s);
//                   each socket of the answer is logged as
//                   "modem: identifier I handle H status S chosen C family F
//                   transport T port P"
//   dfs-release     the modem gives back every socket it was given
//   reverse-up <link> <device> <technology> <address> <local> <remote> <encap-port>
//                   the modem reports reverse link <link> (on <device>) up,
//                   interface event 15: technology iwlan-s2b, c-iwlan or
//                   local-breakout, the connection's IPv4 address, an ESP
//                   tunnel from <local> to <remote> (SPIs 0x1000 + link
//                   inbound, 0x2000 + link outbound, AES-CBC with
//                   HMAC-SHA256, fresh random keys), UDP-encapsulated on
//                   <encap-port> unless it is 0; no filter rules
//   reverse-down <link>
//                   the link goes down (interface event 16) with the records
//                   it came up with; both steps log the hook's result as
//                   "reverse link L event E result R"
// The daemon logs "modem script done" after the last step.
//
// The host's kernel lacks the datapath proxy's generic netlink family and
// ESP states: the daemon answers those requests itself (KernelExtensions,
// listed in "/run/ifmxd/kernel_extensions" under the path root); every other
// netlink request goes to the kernel of its network namespace.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_filter_service_v01.h"
#include "ifmx/ClientProtocol.h"
#include "ifmx/ClientServer.h"
#include "ifmx/DaemonServices.h"
#include "ifmx/HookRecords.h"
#include "ifmx/IfmxRecovery.h"
#include "ifmx/LogMgr.h"
#include "ifmx/Module.h"
#include "ifmx/NetlinkMessenger.h"
#include "ovmi_client.h"
#include "ovmi_tlv.h"
#include "pathroot/pathroot.h"
#include "wireless_data_service_v01.h"
#if defined(VEK_IFMX_KERNEL_EXTENSIONS)
#include "ifmx/KernelExtensions.h"
#endif

namespace {

using namespace Ifmx;

constexpr int kLogInfo = 3;
constexpr int kLogError = 4;
constexpr int kIfaceLinkLocalAddressRemoved = 10;
constexpr int kIfaceLinkLocalAddressAdded = 18;
constexpr uint32_t kEventVendorHookIfaceUp = 22;
constexpr uint32_t kEventVendorHookIfaceDown = 23;
constexpr uint32_t kMaskLink = 0x2;
constexpr uint32_t kMaskDeviceName = 0x40;
constexpr size_t kDeviceNameOffset = 560;
constexpr int32_t kTechnologyModemLinkLocal = -30584;
constexpr uint32_t kVendorCommandDropCount = 100;
constexpr int kSysModemOutOfService = 2;
constexpr int kSysModemInService = 3;
constexpr uint32_t kEventVendorHookModemInService = 26;
constexpr uint32_t kEventVendorHookModemOutOfService = 27;

// The modem's DFS service: answers the client's bind and registration,
// keeps the handles of the sockets it was given.
class ScriptedDfs {
 public:
  ScriptedDfs() {
    ovmi::testing::registerService(
        DFS_SERVICE_ID_V01,
        [this](unsigned int id, const uint8_t* req, unsigned int len, std::vector<uint8_t>& resp) {
          return request(id, req, len, resp);
        },
        [this](unsigned int id, const uint8_t* req, unsigned int len) {
          return allocated(id, req, len);
        });
  }
  ~ScriptedDfs() { ovmi::testing::unregisterService(DFS_SERVICE_ID_V01); }

  // Waits (at most `limit`) for a client registered for indications, or a stop.
  template <typename Stopped>
  bool waitForClient(std::chrono::milliseconds limit, Stopped stopped) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!registered_ && !stopped() && std::chrono::steady_clock::now() < end) {
      changed_.wait_for(lock, std::chrono::milliseconds(10));
    }
    return registered_;
  }

  void socketRequest(const std::vector<long>& args) {
    dfs_remote_socket_request_ind_msg_v01 record;
    std::memset(&record, 0, sizeof(record));
    record.socket_info_len = 1;
    record.socket_info[0] = {static_cast<uint32_t>(args[1]), static_cast<uint32_t>(args[2]),
                             static_cast<uint16_t>(args[3])};
    record.identifier_valid = 1;
    record.identifier = static_cast<uint16_t>(args[0]);
    if (args.size() >= 7) {
      record.port_range_valid = 1;
      record.port_range = {static_cast<uint32_t>(args[4]), static_cast<uint16_t>(args[5]),
                           static_cast<uint16_t>(args[6])};
    }
    send(OVMI_DFS_REMOTE_SOCKET_REQUEST_IND_V01, &record, sizeof(record));
  }

  void releaseAll() {
    dfs_remote_socket_release_ind_msg_v01 record;
    std::memset(&record, 0, sizeof(record));
    {
      std::lock_guard<std::mutex> lock(mutex_);
      record.socket_handles_valid = 1;
      for (uint32_t handle : handles_) {
        if (record.socket_handles_len < DFS_MAX_REMOTE_SOCKETS_V01) {
          record.socket_handles[record.socket_handles_len++] = handle;
        }
      }
      handles_.clear();
    }
    IFMX_LOG(kLogInfo, "%s(): modem: releasing %u sockets", record.socket_handles_len);
    send(OVMI_DFS_REMOTE_SOCKET_RELEASE_IND_V01, &record, sizeof(record));
  }

 private:
  int request(unsigned int id, const uint8_t* req, unsigned int len, std::vector<uint8_t>& resp) {
    const size_t size = ovmi::tlv::recordSize(id, ovmi::tlv::Kind::kRequest);
    std::vector<uint8_t> record(size);
    dfs_simple_resp_msg_v01 answer{};
    if (size == 0 ||
        !ovmi::tlv::decode(id, ovmi::tlv::Kind::kRequest, req, len, record.data(), record.size())) {
      answer.resp = {1, 1};
    } else if (id == OVMI_DFS_INDICATION_REGISTER_REQ_V01) {
      std::lock_guard<std::mutex> lock(mutex_);
      registered_ = true;
      changed_.notify_all();
    }
    return ovmi::tlv::encode(id, ovmi::tlv::Kind::kResponse, &answer, sizeof(answer), resp)
               ? OVMI_NO_ERR
               : OVMI_INTERNAL_ERR;
  }

  int allocated(unsigned int id, const uint8_t* req, unsigned int len) {
    auto record = std::make_unique<dfs_remote_socket_allocated_req_msg_v01>();
    if (id != OVMI_DFS_REMOTE_SOCKET_ALLOCATED_REQ_V01 ||
        !ovmi::tlv::decode(id, ovmi::tlv::Kind::kRequest, req, len, record.get(),
                           sizeof(*record))) {
      return OVMI_INTERNAL_ERR;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    IFMX_LOG(kLogInfo, "%s(): modem: %u sockets allocated", record->socket_list_len);
    for (uint32_t i = 0; i < record->socket_list_len; ++i) {
      const auto& s = record->socket_list[i];
      IFMX_LOG(kLogInfo,
               "%s(): modem: identifier %u handle %u status %u chosen %u family %u transport %u "
               "port %u",
               record->identifier, s.socket_handle, s.status, s.is_ephemeral,
               s.socket_info.ip_family, s.socket_info.xport_prot, s.socket_info.port_no);
      if (s.status == DFS_REMOTE_SOCKET_ALLOC_SUCCESS_V01) {
        handles_.push_back(s.socket_handle);
      }
    }
    return OVMI_NO_ERR;
  }

  // The indication reaches every registered client on this thread.
  void send(unsigned int id, const void* record, size_t size) {
    std::vector<uint8_t> wire;
    if (!ovmi::tlv::encode(id, ovmi::tlv::Kind::kIndication, record, size, wire)) {
      IFMX_LOG(kLogError, "%s(): modem: cannot encode indication %u", id);
      return;
    }
    ovmi::testing::indicate(DFS_SERVICE_ID_V01, id, wire.data(),
                            static_cast<unsigned int>(wire.size()));
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool registered_ = false;
  std::vector<uint32_t> handles_;
};

// The records of a reverse link the scripted modem reported up.
struct ReverseLink {
  std::string device;
  wds_reverse_ip_transport_connection_ind_msg_v01 connection;
  std::unique_ptr<wds_ipsec_static_sa_config_ex_info_ind_msg_v01> security_association;
  std::unique_ptr<dfs_get_reverse_ip_transport_filters_resp_msg_v01> filters;
};

bool technologyCode(const std::string& name, wds_technology_name_enum_v01* code) {
  if (name == "iwlan-s2b") {
    *code = WDS_TECHNOLOGY_NAME_IWLAN_S2B_V01;
  } else if (name == "c-iwlan") {
    *code = WDS_TECHNOLOGY_NAME_C_IWLAN_V01;
  } else if (name == "local-breakout") {
    *code = WDS_TECHNOLOGY_NAME_WLAN_LOCAL_BRKOUT_V01;
  } else {
    return false;
  }
  return true;
}

bool ipv4Record(const std::string& text, wds_ip_addr_type_v01* address) {
  struct in_addr parsed;
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) {
    return false;
  }
  address->ip_family = 4;
  address->ip_addr_len = 4;
  address->ipv4_addr = ntohl(parsed.s_addr);
  return true;
}

// A fresh key of `len` bytes, as a modem derives one for each association.
template <typename Key>
bool randomKey(Key* key, uint32_t len) {
  key->key_len = len;
  return getrandom(key->key, len, 0) == static_cast<ssize_t>(len);
}

// The records of "reverse-up <link> <device> <technology> <address> <local>
// <remote> <encap-port>"; none when a word is wrong.
std::unique_ptr<ReverseLink> reverseLinkOf(std::istringstream& words, long link) {
  std::string device;
  std::string technology;
  std::string address;
  std::string local;
  std::string remote;
  long port = -1;
  words >> device >> technology >> address >> local >> remote >> port;
  auto out = std::make_unique<ReverseLink>();
  out->device = device;
  std::memset(&out->connection, 0, sizeof(out->connection));
  out->security_association = std::make_unique<wds_ipsec_static_sa_config_ex_info_ind_msg_v01>();
  out->filters = std::make_unique<dfs_get_reverse_ip_transport_filters_resp_msg_v01>();
  auto& sa = *out->security_association;
  std::memset(&sa, 0, sizeof(sa));
  std::memset(out->filters.get(), 0, sizeof(*out->filters));
  wds_ip_addr_type_v01 connection{};
  if (link < 0 || link > 255 || device.empty() || device.size() >= IF_NAMESIZE || port < 0 ||
      port > 65535 || !technologyCode(technology, &out->connection.technology_name) ||
      !ipv4Record(address, &connection) || !ipv4Record(local, &sa.local_addr) ||
      !ipv4Record(remote, &sa.dest_addr)) {
    return nullptr;
  }
  out->connection.technology_name_valid = 1;
  out->connection.ipv4_addr_valid = 1;
  out->connection.ipv4_addr = connection.ipv4_addr;
  sa.local_addr_valid = 1;
  sa.dest_addr_valid = 1;
  sa.rx_spi_valid = 1;
  sa.rx_spi = 0x1000 + static_cast<uint32_t>(link);
  sa.tx_spi_valid = 1;
  sa.tx_spi = 0x2000 + static_cast<uint32_t>(link);
  sa.ipsec_protocol_valid = 1;
  sa.ipsec_protocol = WDS_IPSEC_PROTOCOL_ESP_V01;
  sa.encap_mode_valid = 1;
  sa.encap_mode = WDS_IPSEC_ENCAP_MODE_TUNNEL_V01;
  sa.hash_algo_valid = 1;
  sa.hash_algo = 6;  // HMAC-SHA256
  sa.crypto_algo_valid = 1;
  sa.crypto_algo = 12;  // AES-CBC
  sa.crypto_key_rx_valid = 1;
  sa.crypto_key_tx_valid = 1;
  sa.hash_key_rx_valid = 1;
  sa.hash_key_tx_valid = 1;
  if (!randomKey(&sa.crypto_key_rx, 16) || !randomKey(&sa.crypto_key_tx, 16) ||
      !randomKey(&sa.hash_key_rx, 32) || !randomKey(&sa.hash_key_tx, 32)) {
    return nullptr;
  }
  sa.is_udp_encaps_valid = 1;
  sa.is_udp_encaps = port != 0 ? 1 : 0;
  if (port != 0) {
    sa.udp_encap_port_valid = 1;
    sa.udp_encap_port = htons(static_cast<uint16_t>(port));
  }
  return out;
}

// The scripted modem (see the header comment); stops early when asked.
class ScriptedModem {
 public:
  // `on_reverse(event, link, records)` delivers interface event 15 or 16 and
  // returns the hook's result.
  template <typename OnState, typename OnReverse>
  void start(const std::string& path, ClientServer* server, OnState on_state,
             OnReverse on_reverse) {
    std::ifstream in(path);
    if (!in) {
      IFMX_LOG(kLogError, "%s(): cannot read modem script %s", path.c_str());
      return;
    }
    std::vector<std::string> steps;
    for (std::string line; std::getline(in, line);) {
      const size_t hash = line.find('#');
      if (hash != std::string::npos) {
        line.resize(hash);
      }
      if (line.find_first_not_of(" \t") != std::string::npos) {
        steps.push_back(line);
      }
    }
    thread_ = std::thread([this, steps, server, on_state, on_reverse] {
      std::map<long, std::unique_ptr<ReverseLink>> links;
      for (const std::string& step : steps) {
        std::istringstream words(step);
        std::string verb;
        long value = 0;
        words >> verb >> value;
        if (verb == "wait") {
          std::unique_lock<std::mutex> lock(mutex_);
          if (changed_.wait_for(lock, std::chrono::milliseconds(value), [this] { return stop_; })) {
            return;
          }
        } else if (verb == "clients") {
          while (server->subscriberCount() < static_cast<size_t>(value)) {
            std::unique_lock<std::mutex> lock(mutex_);
            if (changed_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; })) {
              return;
            }
          }
        } else if (verb == "oos" || verb == "is") {
          on_state(verb == "is");
        } else if (verb == "reverse-up") {
          std::unique_ptr<ReverseLink> link = reverseLinkOf(words, value);
          if (link == nullptr || links.count(value) != 0) {
            IFMX_LOG(kLogError, "%s(): bad modem script step [%s]", step.c_str());
          } else if (on_reverse(15, static_cast<uint8_t>(value), *link) == 1) {
            links[value] = std::move(link);
          }
        } else if (verb == "reverse-down") {
          auto it = links.find(value);
          if (it == links.end()) {
            IFMX_LOG(kLogError, "%s(): modem: no reverse link %ld is up", value);
          } else if (on_reverse(16, static_cast<uint8_t>(value), *it->second) == 1) {
            links.erase(it);
          }
        } else if (verb == "dfs-request" || verb == "dfs-release") {
          std::istringstream all(step);
          std::string ignored;
          all >> ignored;
          std::vector<long> args;
          for (long v = 0; all >> v;) {
            args.push_back(v);
          }
          if (verb == "dfs-request" && args.size() != 4 && args.size() != 7) {
            IFMX_LOG(kLogError, "%s(): bad modem script step [%s]", step.c_str());
          } else if (!dfs_.waitForClient(std::chrono::seconds(10), [this] { return stopping(); })) {
            IFMX_LOG(kLogError, "%s(): modem: no DFS client for [%s]", step.c_str());
          } else if (verb == "dfs-request") {
            dfs_.socketRequest(args);
          } else {
            dfs_.releaseAll();
          }
        } else {
          IFMX_LOG(kLogError, "%s(): unknown modem script step [%s]", step.c_str());
        }
      }
      IFMX_LOG(kLogInfo, "%s(): modem script done");
    });
  }
  ~ScriptedModem() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) {
      thread_.join();
    }
  }

 private:
  bool stopping() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  ScriptedDfs dfs_;
  std::thread thread_;
};

struct Daemon {
  std::vector<std::shared_ptr<Module>> modules;
  std::unique_ptr<ClientServer> server;
  std::string ll_name = "rmnet_ll0";
  std::mutex mutex;  // the link-local interface's state below
  bool ll_up = false;
  std::unique_ptr<InterfaceInfo> ll_iface;

  void linkLocalAddress(const std::array<uint8_t, 16>& address, bool added) {
    if (ll_iface == nullptr) {
      return;
    }
    auto set = ll_iface->getAddrSet(IpType::kIpv6, PDU_TYPE_PRIMARY);
    if (added) {
      set->addresses.push_back(address);
    } else {
      for (auto it = set->addresses.begin(); it != set->addresses.end(); ++it) {
        if (*it == address) {
          set->addresses.erase(it);
          break;
        }
      }
    }
    LinkLocalAddressHookRecord record{IpType::kIpv6, PDU_TYPE_PRIMARY, kTechnologyModemLinkLocal};
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, address.data(), text, sizeof(text));
    IFMX_LOG(kLogInfo, "%s(): address %s %s %s", text, added ? "added to" : "removed from",
             ll_name.c_str());
    for (auto& module : modules) {
      module->ifaceHooks(added ? kIfaceLinkLocalAddressAdded : kIfaceLinkLocalAddressRemoved,
                         ll_iface.get(), &record);
    }
  }

  void linkState(unsigned index, bool up) {
    if (up == ll_up) {
      return;
    }
    ll_up = up;
    if (ll_iface == nullptr || ll_iface->getInterfaceId() != index) {
      ll_iface = std::make_unique<InterfaceInfo>(index, ll_name);
    }
    IfmxEventInfo event;
    std::memset(&event, 0, sizeof(event));
    event.field_mask = kMaskLink | kMaskDeviceName;
    event.event = up ? kEventVendorHookIfaceUp : kEventVendorHookIfaceDown;
    event.link = index;
    std::snprintf(reinterpret_cast<char*>(&event) + kDeviceNameOffset, IF_NAMESIZE, "%s",
                  ll_name.c_str());
    IFMX_LOG(kLogInfo, "%s(): %s is %s", ll_name.c_str(), up ? "up" : "down");
    server->broadcast(event);
  }

  void onNetlink(Event* event) {
    const struct nlmsghdr* message = event->getMessage();
    std::lock_guard<std::mutex> lock(mutex);
    const uint16_t type = event->getMsgType();
    if ((type == RTM_NEWLINK || type == RTM_DELLINK) &&
        message->nlmsg_len >= NLMSG_LENGTH(sizeof(struct ifinfomsg))) {
      const auto* info = static_cast<const struct ifinfomsg*>(NLMSG_DATA(message));
      int left = static_cast<int>(IFLA_PAYLOAD(message));
      for (auto* attr = IFLA_RTA(info); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
        if (attr->rta_type == IFLA_IFNAME &&
            strnlen(static_cast<const char*>(RTA_DATA(attr)), RTA_PAYLOAD(attr)) ==
                ll_name.size() &&
            std::memcmp(RTA_DATA(attr), ll_name.data(), ll_name.size()) == 0) {
          linkState(static_cast<unsigned>(info->ifi_index),
                    type == RTM_NEWLINK && (info->ifi_flags & IFF_UP) != 0);
        }
      }
    } else if ((type == RTM_NEWADDR || type == RTM_DELADDR) &&
               message->nlmsg_len >= NLMSG_LENGTH(sizeof(struct ifaddrmsg))) {
      const auto* info = static_cast<const struct ifaddrmsg*>(NLMSG_DATA(message));
      if (info->ifa_family != AF_INET6 || ll_iface == nullptr ||
          info->ifa_index != ll_iface->getInterfaceId()) {
        return;
      }
      int left = static_cast<int>(IFA_PAYLOAD(message));
      for (auto* attr = IFA_RTA(info); RTA_OK(attr, left); attr = RTA_NEXT(attr, left)) {
        if (attr->rta_type == IFA_ADDRESS && RTA_PAYLOAD(attr) == 16) {
          std::array<uint8_t, 16> address;
          std::memcpy(address.data(), RTA_DATA(attr), 16);
          linkLocalAddress(address, type == RTM_NEWADDR);
        }
      }
    }
  }

  // The interface as it stands when the daemon starts.
  void initialState() {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned index = if_nametoindex(ll_name.c_str());
    if (index == 0) {
      return;
    }
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct ifreq request;
    std::memset(&request, 0, sizeof(request));
    std::snprintf(request.ifr_name, sizeof(request.ifr_name), "%s", ll_name.c_str());
    const bool up =
        sock >= 0 && ioctl(sock, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_UP) != 0;
    if (sock >= 0) {
      close(sock);
    }
    ll_iface = std::make_unique<InterfaceInfo>(index, ll_name);
    linkState(index, up);
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
      return;
    }
    for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
      if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET6 &&
          ll_name == entry->ifa_name) {
        std::array<uint8_t, 16> address;
        std::memcpy(address.data(),
                    &reinterpret_cast<struct sockaddr_in6*>(entry->ifa_addr)->sin6_addr, 16);
        linkLocalAddress(address, true);
      }
    }
    freeifaddrs(list);
  }

  void command(uint32_t code, const uint8_t* /*request*/, uint8_t* response) {
    uint32_t status = 0;
    if (code == 0) {
      status = client::kStatusSuccess;
    } else if (code == 4) {
      IfmxEventInfo query;
      IfmxEventInfo reply;
      std::memset(&query, 0, sizeof(query));
      std::memset(&reply, 0, sizeof(reply));
      query.event = 1;
      query.client_cmd = 4;
      for (auto& module : modules) {
        module->eventHooks(&query, &reply);
      }
      std::memcpy(response + offsetof(IfmxEventInfo, ll_network_handle), &reply.ll_network_handle,
                  sizeof(reply.ll_network_handle));
      status = client::kStatusSuccess;
    } else {
      IFMX_LOG(kLogError, "%s(): client command %u is not served", code);
    }
    std::memcpy(response + client::kResponseStatusOffset, &status, sizeof(status));
  }

  void modemState(bool in_service) {
    IFMX_LOG(kLogInfo, "%s(): modem %s", in_service ? "in service" : "out of service");
    uint32_t restart[2] = {0, in_service ? 0u : 1u};
    CbChain::notify(CbChain::SSR, restart);
    for (auto& module : modules) {
      module->sysHooks(in_service ? kSysModemInService : kSysModemOutOfService, nullptr);
    }
    IfmxEventInfo event;
    std::memset(&event, 0, sizeof(event));
    event.event = in_service ? kEventVendorHookModemInService : kEventVendorHookModemOutOfService;
    server->broadcast(event);
  }

  // Interface event 15 or 16 of a reverse link to every module.
  int reverseLink(int event, uint8_t link, ReverseLink& records) {
    InterfaceInfo iface(link, records.device);
    ReverseLinkHookRecord record{};
    record.family = AF_INET;
    record.connection = &records.connection;
    record.security_association = records.security_association.get();
    record.filters = records.filters.get();
    for (auto& module : modules) {
      module->ifaceHooks(event, &iface, &record);
    }
    IFMX_LOG(kLogInfo, "%s(): reverse link %u event %d result %u", static_cast<unsigned>(link),
             event, static_cast<unsigned>(record.result));
    return record.result;
  }

  void vendorCommand(const uint8_t* request, uint8_t* response) {
    uint32_t code = 0;
    std::memcpy(&code, request + client::kRequestCommandOffset, sizeof(code));
    std::memcpy(response + client::kRequestCommandOffset, &code, sizeof(code));
    IFMX_LOG(kLogError, "%s(): vendor-hook command %u: no counters available", code);
    (void)kVendorCommandDropCount;
  }
};

}  // namespace

int main(int argc, char** argv) {
  Daemon daemon;
  std::vector<std::string> module_paths;
  std::string modem_script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--module" && i + 1 < argc) {
      module_paths.push_back(argv[++i]);
    } else if (arg == "--ll-iface" && i + 1 < argc) {
      daemon.ll_name = argv[++i];
    } else if (arg == "--modem-script" && i + 1 < argc) {
      modem_script = argv[++i];
    } else if (arg == "--llc-config" && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long value = std::strtoul(argv[++i], &end, 0);
      if (end == argv[i] || *end != '\0' || value > UINT32_MAX) {
        std::fprintf(stderr, "%s: bad --llc-config %s\n", argv[0], argv[i]);
        return 2;
      }
      ConfigurationManager::getInstance().setLLCConfig(static_cast<uint32_t>(value));
    } else {
      std::fprintf(stderr,
                   "usage: %s [--module PATH]... [--ll-iface NAME] [--modem-script FILE] "
                   "[--llc-config VALUE]\n",
                   argv[0]);
      return 2;
    }
  }
#if defined(VEK_IFMX_DEFAULT_MODULE)
  if (module_paths.empty()) {
    module_paths.push_back(VEK_IFMX_DEFAULT_MODULE);
  }
#endif

  // Signals are taken by sigwait below; every thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

#if defined(VEK_IFMX_KERNEL_EXTENSIONS)
  // Kept for the whole process: module threads may send requests until exit.
  constexpr char kListing[] = "/run/ifmxd/kernel_extensions";
  vek::pathroot::MakeParentDirs(kListing);
  new Ifmx::testing::KernelExtensions(vek::pathroot::Resolve(kListing));
#endif
  vek::pathroot::MakeParentDirs(IfmxRecovery::kPath);
  // The daemon's socket folder, made by init on the device, is there before
  // any module opens a socket in it.
  vek::pathroot::MakeParentDirs(client::kClientSocketPath);
  if (IfmxRecovery::init() != 0) {
    IFMX_LOG(kLogError, "%s(): the recovery store is not available");
  }
  IFMX_LOG(kLogInfo, "%s(): recovery file %s",
           IfmxRecovery::checkIfRestarted() ? "reloaded after a restart" : "created");

  for (const std::string& path : module_paths) {
    if (dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      IFMX_LOG(kLogError, "%s(): cannot load module %s: %s", path.c_str(), dlerror());
      return 1;
    }
  }
  for (ModuleInfo* info : ModuleInfo::registered()) {
    std::shared_ptr<Module> module = info->instantiate();
    if (module != nullptr) {
      IFMX_LOG(kLogInfo, "%s(): module %s instantiated", info->getName().c_str());
      daemon.modules.push_back(std::move(module));
    }
  }

  daemon.server = std::make_unique<ClientServer>(
      [&daemon](uint32_t code, const uint8_t* request, uint8_t* response) {
        daemon.command(code, request, response);
      },
      [&daemon](const uint8_t* request, uint8_t* response) {
        daemon.vendorCommand(request, response);
      });
  if (!daemon.server->start()) {
    return 1;
  }
  NetlinkMessenger links(NETLINK_ROUTE, RTMGRP_LINK | RTMGRP_IPV6_IFADDR);
  if (links.listenerInit(
          nullptr, [&daemon](Event* event) { daemon.onNetlink(event); }, nullptr) != 0) {
    return 1;
  }
  daemon.initialState();
  ScriptedModem modem;
  if (!modem_script.empty()) {
    modem.start(
        modem_script, daemon.server.get(),
        [&daemon](bool in_service) { daemon.modemState(in_service); },
        [&daemon](int event, uint8_t link, ReverseLink& records) {
          return daemon.reverseLink(event, link, records);
        });
  } else {
    daemon.modemState(true);
  }
  IFMX_LOG(kLogInfo, "%s(): ifmxd_host ready, watching %s", daemon.ll_name.c_str());

  int signal = 0;
  sigwait(&stop_signals, &signal);
  IFMX_LOG(kLogInfo, "%s(): stopping on signal %d", signal);
  daemon.server->stop();
  return 0;
}
