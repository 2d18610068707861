#pragma once

// The module's side of the modem's remote sockets: it answers the modem's
// remote socket requests with ports held for it, gives them back on release,
// marks a socket as the UDP-encapsulation port of an IPsec tunnel, turns the
// modem's reverse IP transport filters into ESP tuples of the datapath proxy,
// owns the tunnels' connected encapsulation sockets and serves them to local
// programs over "/dev/socket/ifmxd/ifmx_interface_socket".
//
// Every operation but the interface server runs under the module lock,
// taken by its caller. The interface server runs on a thread of its own and
// takes the module lock itself around each lookup.

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "data_filter_service_v01.h"
#include "ifmx/PortUtils.h"
#include "ovmi_client.h"
#include "pw_chrono/system_clock.h"

namespace Ifmx {

class ProxySocket {
 public:
  // (local address text, remote address text, found) of the tunnel of a
  // technology whose encapsulation port is `port` (network byte order).
  using TunnelResolver =
      std::function<std::tuple<std::string, std::string, bool>(int32_t technology, uint16_t port)>;

  static constexpr uint8_t kListenBacklog = 20;
  static constexpr const char* kInterfaceSocketPath = "/dev/socket/ifmxd/ifmx_interface_socket";
  static constexpr uint8_t kRequestLength = 6;
  static constexpr uint32_t kRestoreCapacity = 1024;
  static constexpr int32_t kIwlanS2b = -32735;
  static constexpr size_t kReplyBytes = 256;

  ProxySocket(TunnelResolver resolver, std::mutex* moduleLock);
  // Stops the interface server (if it runs) and waits for its thread.
  ~ProxySocket();
  ProxySocket(const ProxySocket&) = delete;
  ProxySocket& operator=(const ProxySocket&) = delete;

  void socketRequestInd(const dfs_remote_socket_request_ind_msg_v01& request,
                        ovmi_client_type client);
  static void socketAllocRespMsg(ovmi_client_type client, unsigned int msgId, void* resp,
                                 unsigned int respLen, void* cbData,
                                 ovmi_client_error_type transportError);
  void socketReleaseInd(const dfs_remote_socket_release_ind_msg_v01& release);
  void socketOptionInd(const dfs_remote_socket_set_option_ind_msg_v01& option);
  void updateDfsReverseIpTransportFilters(uint8_t rulesValid, uint32_t ruleCount,
                                          const dfs_filter_rule_type_v01* rules, uint32_t action);
  bool addConnectedUdpEncap(int32_t technology, int family, uint16_t port, const std::string& local,
                            const std::string& remote);
  bool removeConnectedUdpEncap(uint16_t port);
  std::pair<std::unique_ptr<dfs_request_socket_info_type_v01[]>, uint32_t>
  convertPortsToDfsSockets();
  void reserveWellKnownPorts();
  bool deleteAllPorts();
  void restorePorts();

  // The interface server: spawnInterfaceServer starts it on a thread of its
  // own (once); interfaceServer sets it up and serves until this object goes
  // (returning at once when set-up fails).
  void spawnInterfaceServer();
  void interfaceServer();
  // Waits until a spawned interface server has set up (listens) or given up
  // (its failure logged); at once when none was spawned.
  void awaitServerSetUp();
  void interfaceTransact(int listener);
  void interfaceSendFd(int connection, int fd);

  // Users whose programs may take a tunnel's socket (default: root and this
  // process's user).
  void setAllowedUsers(std::vector<uid_t> users) { allowedUsers_ = std::move(users); }
  // How long one client may take to send its request (default 5 s).
  void setRequestTimeout(pw::chrono::SystemClock::duration timeout) { requestTimeout_ = timeout; }
  // Serves one connection of `listener` (for the server loop and its tests).
  void serveOne(int listener);

 private:
  bool peerAllowed(int connection);
  // Receives at most kRequestLength bytes, giving up at the time-out.
  ssize_t receiveRequest(int connection, char* buffer);

  PortUtils& portUtils_;
  uint8_t listenBacklog_ = kListenBacklog;
  std::string interfaceSocketPath_ = kInterfaceSocketPath;
  uint8_t requestLength_ = kRequestLength;
  uint32_t restoreCapacity_ = kRestoreCapacity;
  TunnelResolver resolver_;
  std::mutex* moduleLock_;
  std::vector<uid_t> allowedUsers_;
  pw::chrono::SystemClock::duration requestTimeout_;
  std::thread server_;
  std::mutex setUpMutex_;
  std::condition_variable setUpDone_;
  bool setUp_ = false;
  std::atomic<bool> stopping_{false};
  std::atomic<int> listener_{-1};
};

}  // namespace Ifmx
