#pragma once

// The modem proxy module of the data-services daemon. The daemon loads the
// library, whose static Ifmx::ModemProxyInfo it finds through the module
// registry, calls instantiate once and then delivers hooks:
//   system 2 / 3          modem out of / in service
//   interface 10 / 18     an address left / came to the link-local interface
//   interface 15, 16, 19  a reverse link up, down, updated
//   client kind 1 code 4  the link-local network handle query
//
// Locking: one non-recursive module lock guards every member and every Linux
// change the module makes. It is taken once per externally entered
// operation; the helpers below (address and link utilities, the reference
// store) run inside such a section and never take it.

#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "data_filter_service_v01.h"
#include "ifmx/IfmxRecovery.h"
#include "ifmx/Module.h"
#include "ifmx/NetdAidl.h"
#include "ifmx/NetlinkMessenger.h"
#include "ifmx/ProxyPrio.h"
#include "ifmx/ProxyRoute.h"
#include "ifmx/ProxySocket.h"
#include "wireless_data_service_v01.h"

namespace Ifmx {

// The text of a technology code ("IWLAN S2B", ...; other codes as decimal).
std::string wdsTechNameToString(int32_t technology);

class ModemProxy : public Module {
 public:
  struct InterfaceWdsInfo {
    std::string address;    // the connection address text
    std::string transport;  // the transport interface's name
    wds_reverse_ip_transport_connection_ind_msg_v01 connection;
    wds_ipsec_static_sa_config_ex_info_ind_msg_v01 security_association;
  };
  // One prioritised flow: the tunnel's endpoints and its encapsulation
  // port (network byte order).
  struct ShsFlow {
    int family;
    std::string source;
    std::string destination;
    uint16_t port;
  };
  struct InterfaceStore {
    std::string name;
    std::map<uint8_t, InterfaceWdsInfo> families;  // by family (2 or 10)
  };

  // (text, family, ok)
  using AddressResult = std::tuple<std::string, int, bool>;
  // (text, interface name, found)
  using InterfaceAddressResult = std::tuple<std::string, std::string, bool>;
  // (local text, remote text, found)
  using TechAddresses = std::tuple<std::string, std::string, bool>;

  static constexpr int kNetTypeNone = 255;
  static constexpr uint8_t kRecoveryTypeReference = 2;
  static constexpr uint8_t kRecoveryTypeLocalNetwork = 1;
  static constexpr uint8_t kLocalNetworkLink = 201;

  ModemProxy();
  ~ModemProxy() override;

  void sysHooks(int event, void* data) override;
  void ifaceHooks(int event, BaseInterfaceInfo* iface, void* data) override;
  // Waits for the start-up thread of the last modem-in-service change (its
  // ports and DFS client) and for the interface server's set-up; not while
  // another thread changes the service.
  void awaitStartup() {
    if (startup_thread_.joinable()) startup_thread_.join();
    proxy_socket_.awaitServerSetUp();
  }
  void eventHooks(IfmxEventInfo* request, IfmxEventInfo* reply) override;

  static uint32_t rtnlMcastGroup(unsigned group);

  // Address and link utilities.
  AddressResult getAddress(const wds_reverse_ip_transport_connection_ind_msg_v01& connection);
  AddressResult getAddress(const wds_ip_addr_type_v01& address);
  InterfaceAddressResult getAddress(unsigned index, int family);
  std::pair<std::string, bool> getWlanLocalV6(
      const wds_reverse_ip_transport_connection_ind_msg_v01& connection);
  AddressResult getTransportAddress(
      const wds_reverse_ip_transport_connection_ind_msg_v01& connection,
      const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& security_association);
  static int techNameToNetType(const wds_reverse_ip_transport_connection_ind_msg_v01& connection);
  // The network type byte handed to the datapath proxy; -1 for other codes.
  static int techNameToNetworkTypeByte(int32_t technology);
  std::pair<std::string, bool> getTransport(const std::string& address);
  bool compareAddressPrefix(int family, const char* first, const char* second);
  static void removeZoneId(char* text, int length);
  bool writeIpv6ProcEntries(const std::string& iface, const std::string& entry,
                            const std::string& value);
  bool iffUp(const std::string& iface);
  bool iffDown(const std::string& iface);
  // Takes the module lock (called from the interface server's thread).
  TechAddresses getTechAddrs(int32_t technology, uint16_t port);
  ProxySocket& proxySocket() { return proxy_socket_; }
  // The module's client of the modem's DFS service; the caller holds the
  // module lock.
  void initDfsOvmiClient();
  void releaseDfsOvmiClient();
  ovmi_client_type dfsClient() const { return dfs_client_; }
  std::mutex& mutexForTesting() { return mutex_; }
  // Indications of the DFS client (on the client library's thread); each
  // takes the module lock.
  static void ovmiDfsSocketInd(ovmi_client_type client, unsigned int msg_id, void* buf,
                               unsigned int len, void* data);

  // Reference store; the caller holds the module lock.
  bool incrementReference(
      uint8_t link, const std::string& iface, int family, const std::string& address,
      const std::string& transport,
      const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
      const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& security_association);
  bool setReference(uint8_t link, const std::string& iface, int family, const std::string& address,
                    const std::string& transport,
                    const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
                    const wds_ipsec_static_sa_config_ex_info_ind_msg_v01& security_association);
  void decrementReference(uint8_t link, const std::string& iface, int family);
  std::pair<std::string, std::string> getReferenceInfo(uint8_t link, const std::string& iface,
                                                       int family);
  std::string getReferenceWlanLocalV6(uint8_t link, int family);
  int getLinkReference(uint8_t link);
  int getSharedStateCount(uint8_t link);
  bool updateSharedState(uint8_t link);
  bool getIsSharedState(uint8_t link);
  int getTechReference(int32_t technology);
  int getTechReference(int32_t technology, int family);
  int getTechReference(int32_t technology, const std::string& transport);
  int getTechReference(int32_t technology, int family, const std::string& remote);
  int getTechReference(int32_t technology, const std::string& unused, int family);
  int getTechReference(int32_t technology, int family, const std::string& local,
                       const std::string& remote, uint16_t port);
  // IPsec of a reference; the caller holds the module lock.
  bool installSecurity(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, int32_t technology,
                       const std::string& address, int family, bool addEncapSocket,
                       bool installStates, const std::string& transport);
  bool uninstallSecurity(wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, int32_t technology,
                         const std::string& address, int family, bool removeStates);
  int updateTransportStates(const std::string& transportAddress, int family, uint32_t mark,
                            uint32_t mask, const std::string& transport);
  // Gateway routes of tunnel endpoints; the caller holds the module lock.
  bool updateGatewayMtuRoute(const std::string& transport, int32_t technology,
                             wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, bool add);
  int updateTransportRoutes(const std::string& transportAddress, int family, uint32_t mark,
                            uint32_t mask, const std::string& transport);
  // NAT rule commands. queueIptablesJob: the caller holds the module lock;
  // the executor takes it around each look at the queue; iptablesExec runs
  // one command on the caller's thread.
  void queueIptablesJob(const std::string& command);
  void iptablesExec(const std::string& command);
  // Flow priority of the tunnel of a reference; the caller holds the module
  // lock. shsRestartHandler (the service restarted) takes it.
  bool updateShsFlowInfo(int32_t technology, wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa,
                         bool add);
  void shsRestartHandler();
  ProxyPrio& proxyPrio() { return prio_; }
  const std::map<uint8_t, ShsFlow>& flows() const { return flows_; }
  // Netd-side and shared state. Taking no lock (the caller holds it):
  // createNetdLocalNetwork, createLocalNetworkNoLock,
  // addInterfaceToNetdLocalNetwork, invalidateNetworkSettingsReoveryEntry,
  // updateNetdForwarding, updateDatapathProxyDevice, generateNetdRestartMeta,
  // handleNetdRestartImpact. Taking it: destroyNetdLocalNetwork,
  // getNetdLocalNetworkHandle, removeInterfaceFromNetdLocalNetwork.
  bool createNetdLocalNetwork();
  bool createLocalNetworkNoLock();
  bool destroyNetdLocalNetwork();
  std::pair<uint64_t, bool> getNetdLocalNetworkHandle();
  bool addInterfaceToNetdLocalNetwork(const std::string& iface);
  bool removeInterfaceFromNetdLocalNetwork(const std::string& iface);
  void invalidateNetworkSettingsReoveryEntry(uint8_t link);
  bool updateNetdForwarding(int32_t technology, bool enable);
  int updateDatapathProxyDevice(int32_t technology, uint8_t netType, const std::string& transport,
                                bool set);
  void generateNetdRestartMeta(std::map<uint8_t, InterfaceStore>& target,
                               std::map<uint8_t, InterfaceStore>& source, bool replay);
  void handleNetdRestartImpact(uint8_t link, const std::string& iface, int family,
                               const std::string& transport, const std::string& address,
                               wds_reverse_ip_transport_connection_ind_msg_v01& connection,
                               wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa,
                               bool installStates);
  // Tear-down of one link family, every step best effort; the caller holds
  // the module lock. removeNat false leaves the NAT exemption (the start-up
  // replay recreates the whole chain).
  void cleanup(uint8_t link, const std::string& iface, int family, const std::string& transport,
               const std::string& address,
               const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
               wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa, bool removeStates,
               bool removeNat, const std::string& wlanLinkLocal);
  // What an update takes from the old transport; the caller holds the lock.
  void cleanupForUpdate(uint8_t link, const std::string& iface, int family,
                        const std::string& transport, const std::string& address,
                        const wds_reverse_ip_transport_connection_ind_msg_v01* connection,
                        wds_ipsec_static_sa_config_ex_info_ind_msg_v01& sa);
  // Restart handling. moduleLoad, netdServiceAvailable and
  // handleNetlinkIndications take the module lock; flushInterfaceConfig and
  // destroyLocalNetworkNolock run under the caller's.
  void moduleLoad(int firstPlusOne, int count, int llcConfig);
  void flushInterfaceConfig();
  bool destroyLocalNetworkNolock();
  void netdServiceAvailable();
  void handleNetlinkIndications(Event* event);
  std::map<uint8_t, InterfaceStore>& linksForTesting() { return links_; }
  std::map<uint8_t, InterfaceStore>& netdRestartLinksForTesting() { return netd_restart_links_; }
  void writeRecoveryEntry(const FileEntry& entry);
  void invalidateRecoveryEntry(const FileEntry& entry);

 private:
  template <typename Match>
  int countReferences(int32_t technology, Match match);
  bool ifaceUp(uint8_t link, const std::string& iface, int family,
               wds_reverse_ip_transport_connection_ind_msg_v01* connection,
               wds_ipsec_static_sa_config_ex_info_ind_msg_v01* sa,
               dfs_get_reverse_ip_transport_filters_resp_msg_v01* filters);
  bool ifaceDown(uint8_t link, const std::string& iface, void* record);
  bool ifaceUpdate(uint8_t link, const std::string& iface, void* record);
  void linkLocalAddressAdded(InterfaceInfo& iface, const void* data);
  // Modem in service: takes the lock, flushes the ports and the datapath,
  // forgets the link-local network and starts portBlockingInit on the
  // start-up thread, which takes the lock in its turn.
  void modemAvailable();
  void portBlockingInit();
  void iptablesExecutor();
  void linkLocalAddressRemoved(InterfaceInfo& iface, const void* data);
  // Cleans every link family up and forgets it.
  void removeAllLinks(bool removeNat, bool invalidate);

  std::map<uint8_t, InterfaceStore> links_;
  std::map<uint8_t, InterfaceStore> netd_restart_links_;
  uint8_t local_network_family_ = 2;
  std::mutex mutex_;
  // Remote sockets, ports and encapsulation sockets held for the modem.
  ProxySocket proxy_socket_;
  ovmi_client_type dfs_client_ = nullptr;
  ProxyRoute route_;
  ProxyNetd netd_;
  std::map<uint8_t, ShsFlow> flows_;
  // After the lock and the flows: its restart threads use both.
  ProxyPrio prio_;
  std::deque<std::string> iptables_queue_;
  bool iptables_running_ = false;
  std::vector<std::future<void>> iptables_futures_;
  // Opens the DFS client after the modem came into service; joined before
  // the next start-up and when the module goes.
  std::thread startup_thread_;
  int ovmi_timeout_ms_ = 10000;
  // Routing rule notifications; its thread stops first when the module goes.
  Context listener_context_{0};
  std::unique_ptr<NetlinkMessenger> messenger_;
};

class ModemProxyInfo : public ModuleInfo {
 public:
  ModemProxyInfo() : ModuleInfo("ModemProxy") {}
  std::shared_ptr<Module> instantiate() override;
};

extern std::shared_ptr<ModemProxy> modemProxyModule;

}  // namespace Ifmx
