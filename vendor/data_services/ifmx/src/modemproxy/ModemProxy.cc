// The modem proxy module's frame: its description, the single object, the
// hook entry points and the link-local network handle query.

#include "ifmx/ModemProxy.h"

#include "ifmx/DatapathProxy.h"
#include "ifmx/SocketStore.h"

#include <linux/rtnetlink.h>

#include <cstring>

#include "android/binder_manager.h"
#include "ifmx/DaemonServices.h"
#include "ifmx/HookRecords.h"
#include "ifmx/LogMgr.h"

namespace Ifmx {

std::shared_ptr<ModemProxy> modemProxyModule;

namespace {

constexpr int kLogTrace = 1;
constexpr int kLogDebug = 2;
constexpr int kLogInfo = 3;
constexpr int kLogError = 4;

constexpr int kSysModemOutOfService = 2;
constexpr int kSysModemInService = 3;
constexpr int kIfaceLinkLocalAddressRemoved = 10;
constexpr int kIfaceReverseLinkUp = 15;
constexpr int kIfaceReverseLinkDown = 16;
constexpr int kIfaceLinkLocalAddressAdded = 18;
constexpr int kIfaceReverseLinkUpdate = 19;
constexpr uint32_t kClientEventKind = 1;
constexpr uint32_t kClientQueryNetworkHandle = 4;

// The library's description, found by the daemon through the registry.
ModemProxyInfo g_modemProxyInfo;

bool isLinkLocal(const std::array<uint8_t, 16>& address) {
  return address[0] == 0xFE && (address[1] & 0xC0) == 0x80;
}

// The link-local address hook record when the event is for the modem's
// link-local interface; none otherwise.
const LinkLocalAddressHookRecord* linkLocalRecord(BaseInterfaceInfo* iface, const void* data) {
  if (dynamic_cast<InterfaceInfo*>(iface) == nullptr || data == nullptr) {
    return nullptr;
  }
  const auto* record = static_cast<const LinkLocalAddressHookRecord*>(data);
  if (record->technology != WDS_TECHNOLOGY_NAME_MODEM_LINK_LOCAL_V01) {
    return nullptr;
  }
  return record;
}

bool primaryIpv6(const LinkLocalAddressHookRecord& record) {
  if (record.address_type != IpType::kIpv6 || record.address_kind != PDU_TYPE_PRIMARY) {
    IFMX_LOG(kLogError, "%s(): hmm, non-ipv6/non-primary address on LL iface?");
    return false;
  }
  return true;
}

}  // namespace

std::shared_ptr<Module> ModemProxyInfo::instantiate() {
  if (modemProxyModule == nullptr) {
    IFMX_LOG(kLogInfo, "%s(): instatiating ModemProxy module");
    modemProxyModule = std::make_shared<ModemProxy>();
    // The module lives as long as the process: its interface server too.
    modemProxyModule->proxySocket().spawnInterfaceServer();
  }
  return modemProxyModule;
}

ModemProxy::ModemProxy()
    : Module("ModemProxy"),
      proxy_socket_(
          [this](int32_t technology, uint16_t port) { return getTechAddrs(technology, port); },
          &mutex_),
      prio_([this] { shsRestartHandler(); }) {
  // Waits between retries of blocking a port let the module's other work go on.
  SocketStore::instance().setModuleLock(&mutex_);
  // Netd, when it is there, rebuilds the NAT chain and its networks before
  // the replay. The module does not wait for it: its client reconnects by
  // itself and calls fail at once meanwhile.
  ndk::SpAIBinder netd(AServiceManager_checkService(NetdAidl::kServiceName));
  // A process whose Binder thread pool already runs connects directly.
  if (netd.get() != nullptr &&
      (netd_.getServiceHandle() || NetdAidl::getInstance().waitForNetdService())) {
    netdServiceAvailable();
  } else {
    IFMX_LOG(kLogError, "%s(): Netd not reachable: its state is not rebuilt");
  }
  messenger_ = std::make_unique<NetlinkMessenger>(
      NETLINK_ROUTE, rtnlMcastGroup(RTNLGRP_IPV4_RULE) | rtnlMcastGroup(RTNLGRP_IPV6_RULE));
  messenger_->listenerInit(
      &listener_context_, [this](Event* event) { handleNetlinkIndications(event); }, nullptr);
  const ConfigurationManager& config = ConfigurationManager::getInstance();
  uint32_t llc = 0;
  std::memcpy(&llc, config.getLLCConfig(), sizeof(llc));
  moduleLoad(config.getNumMaxInterfaces() + 1, config.getNumMaxRevInterfaces(),
             static_cast<int>(llc));
}

ModemProxy::~ModemProxy() {
  // No rule notification reaches a module that is going.
  messenger_.reset();
  // A start-up thread still waiting for the lock finishes before the members go.
  if (startup_thread_.joinable()) {
    startup_thread_.join();
  }
  // No indication may reach a module that is gone.
  releaseDfsOvmiClient();
  SocketStore::instance().setModuleLock(nullptr);
}

uint32_t ModemProxy::rtnlMcastGroup(unsigned group) {
  if (group < 1 || group > 32) {
    return 0;
  }
  return 1u << (group - 1);
}

void ModemProxy::sysHooks(int event, void* /*data*/) {
  switch (event) {
    case kSysModemOutOfService: {
      std::lock_guard<std::mutex> lock(mutex_);
      IFMX_LOG(kLogDebug, "%s(): modem out of service");
      releaseDfsOvmiClient();
      flushInterfaceConfig();
      proxy_socket_.deleteAllPorts();
      datapathProxyFlushConfigInfo();
      break;
    }
    case kSysModemInService:
      IFMX_LOG(kLogDebug, "%s(): modem in service");
      modemAvailable();
      break;
    default:
      break;
  }
}

void ModemProxy::modemAvailable() {
  // The previous start-up has ended or ends now: it only waits for the lock.
  if (startup_thread_.joinable()) {
    startup_thread_.join();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  flushInterfaceConfig();
  proxy_socket_.deleteAllPorts();
  proxy_socket_.restorePorts();
  const int rc = datapathProxyFlushConfigInfo();
  IFMX_LOG(kLogTrace, "%s(): datapathProxyFlushConfigInfo returns rc %d", rc);
  destroyLocalNetworkNolock();
  // The ports and the DFS client come up on a thread of their own, which
  // runs once this section has released the lock.
  startup_thread_ = std::thread([this] { portBlockingInit(); });
}

void ModemProxy::portBlockingInit() {
  std::lock_guard<std::mutex> lock(mutex_);
  proxy_socket_.reserveWellKnownPorts();
  initDfsOvmiClient();
}

void ModemProxy::ifaceHooks(int event, BaseInterfaceInfo* iface, void* data) {
  switch (event) {
    case kIfaceLinkLocalAddressAdded:
    case kIfaceLinkLocalAddressRemoved: {
      if (linkLocalRecord(iface, data) == nullptr) {
        return;
      }
      auto& info = static_cast<InterfaceInfo&>(*iface);
      if (event == kIfaceLinkLocalAddressAdded) {
        linkLocalAddressAdded(info, data);
      } else {
        linkLocalAddressRemoved(info, data);
      }
      return;
    }
    case kIfaceReverseLinkUp:
    case kIfaceReverseLinkDown:
    case kIfaceReverseLinkUpdate: {
      if (iface == nullptr || data == nullptr) {
        return;
      }
      auto* record = static_cast<ReverseLinkHookRecord*>(data);
      const auto link = static_cast<uint8_t>(iface->getInterfaceId() & 0xFF);
      const std::string& name = iface->getInterfaceName();
      if (event == kIfaceReverseLinkUp) {
        record->result = ifaceUp(link, name, record->family, record->connection,
                                 record->security_association, record->filters)
                             ? 1
                             : 0;
      } else if (event == kIfaceReverseLinkDown) {
        record->result = ifaceDown(link, name, record) ? 1 : 0;
      } else {
        record->result = 0;
        record->result = ifaceUpdate(link, name, record) ? 1 : 0;
      }
      return;
    }
    default:
      return;
  }
}

void ModemProxy::linkLocalAddressAdded(InterfaceInfo& iface, const void* data) {
  if (!primaryIpv6(*static_cast<const LinkLocalAddressHookRecord*>(data))) {
    return;
  }
  std::shared_ptr<AddrSet> set = iface.getAddrSet(IpType::kIpv6, PDU_TYPE_PRIMARY);
  if (set == nullptr || set->addresses.empty() || !isLinkLocal(set->addresses.front())) {
    IFMX_LOG(kLogError, "%s(): hmm, non-LL address on LL iface?");
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  IFMX_LOG(kLogDebug, "%s(): creating LL network");
  if (!createNetdLocalNetwork()) {
    IFMX_LOG(kLogError, "%s(): failed to create link-local network");
    return;
  }
  IFMX_LOG(kLogDebug, "%s(): Adding interface to netd: %s", iface.getInterfaceName().c_str());
  if (!addInterfaceToNetdLocalNetwork(iface.getInterfaceName())) {
    IFMX_LOG(kLogError, "%s(): failed to add iface [%s] to LL network",
             iface.getInterfaceName().c_str());
  }
}

void ModemProxy::linkLocalAddressRemoved(InterfaceInfo& iface, const void* data) {
  if (!primaryIpv6(*static_cast<const LinkLocalAddressHookRecord*>(data))) {
    return;
  }
  if (!removeInterfaceFromNetdLocalNetwork(iface.getInterfaceName())) {
    IFMX_LOG(kLogError, "%s(): failed to remove iface [%s] from LL network",
             iface.getInterfaceName().c_str());
    return;
  }
  IFMX_LOG(kLogDebug, "%s(): destroying LL network");
  if (!destroyNetdLocalNetwork()) {
    IFMX_LOG(kLogError, "%s(): failed to destroy LL network");
  }
}

void ModemProxy::eventHooks(IfmxEventInfo* request, IfmxEventInfo* reply) {
  if (request == nullptr || request->event != kClientEventKind || reply == nullptr ||
      request->client_cmd != kClientQueryNetworkHandle) {
    return;
  }
  uint64_t handle = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto [stored, valid] = netd_.getLocalNetworkHandle();
    handle = valid ? stored : 0;
  }
  reply->ll_network_handle = handle;
  IFMX_LOG(kLogDebug, "%s(): Returning link-local handle 0x%llX to client",
           static_cast<unsigned long long>(handle));
}

}  // namespace Ifmx
