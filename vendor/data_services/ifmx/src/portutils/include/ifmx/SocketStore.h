#pragma once

// The record of every port held for the modem's own sockets. A held port is
// blocked for bind() on the platform and listed in the kernel's reserved
// local ports, so the application processor never hands it out. The store
// also owns the connected UDP-encapsulation (ESP in UDP) sockets made on held
// UDP ports, and follows the modem's service state through the daemon's
// restart chain.
//
// One store per process (instance()). Its maps have no lock of their own: the
// module's callers hold the module lock around every call. Blocking a port
// that the platform answers with EAGAIN is retried about once a second while
// the modem is in service, for at most the retry limit; when the store knows
// the module lock (setModuleLock), each wait runs with that lock released.

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "ifmx/DaemonServices.h"
#include "pw_chrono/system_clock.h"
#include "pw_chrono_stl/time_source.h"

namespace Ifmx {

class SocketStore {
 public:
  enum PortTypes : uint8_t {
    UDP_V4 = 1,
    UDP_V6 = 2,
    TCP_V4 = 4,
    TCP_V6 = 8,
  };

  struct EncapEntry {
    std::string source;
    std::string destination;
    uint16_t port = 0;
    bool operator<(const EncapEntry& other) const;
  };

  struct PortFromHash {
    uint16_t port;
    PortTypes kind;
    bool valid;
  };

  static constexpr uint32_t kHashBase = 65536;
  static constexpr uint32_t kHashEnd = 327680;  // first invalid hash
  static constexpr int kMaxBlockRetries = 3600;
  static constexpr const char* kReservedPortsPath = "/proc/sys/net/ipv4/ip_local_reserved_ports";

  using PortVisitor = void (*)(uint16_t port, uint8_t kind, uint32_t index, void* context);

  SocketStore();
  ~SocketStore();
  SocketStore(const SocketStore&) = delete;
  SocketStore& operator=(const SocketStore&) = delete;

  static SocketStore& instance();

  bool addPort(uint16_t port, PortTypes kind);
  bool deletePort(uint16_t port, PortTypes kind);
  void deletePort(uint32_t hash);
  bool findPort(uint16_t port) const;
  bool findPort(uint16_t port, PortTypes kind) const;
  uint32_t totalPorts() const;
  uint32_t iterateAllPorts(void* context, PortVisitor visit) const;
  static uint32_t getHashFromPort(uint16_t port, PortTypes kind);
  static PortFromHash getPortFromHash(uint32_t hash);
  std::string buildSysfs() const;
  bool writeIpLocalReservedPorts() const;
  int blockPortForBind(uint16_t port);
  int unblockPortForBind(uint16_t port);
  int unblockAllPortsForBind();
  bool deleteAllPorts();

  std::pair<int, bool> addUdpEncapSock(uint16_t port, const std::string& source,
                                       const std::string& destination, int family);
  void deleteUdpEncapSock(uint16_t port);
  std::pair<int, bool> getFdFromPort(uint16_t port);
  std::pair<int, bool> getFdFromPortAddr(uint16_t port, const std::string& source,
                                         const std::string& destination);
  bool isUdpEncapPort(uint16_t port) const;
  bool addUdpEncapFd(const EncapEntry& key, int fd);
  bool addUdp6EncapFd(const EncapEntry& key, int fd);
  bool deleteUdpEncapFd(uint16_t port);
  bool deleteUdp6EncapFd(uint16_t port);
  std::pair<int, bool> getUdpEncapFd(const EncapEntry& key);
  std::pair<int, bool> getUdp6EncapFd(const EncapEntry& key);
  std::pair<int, bool> getUdpEncapFd(uint16_t port);
  std::pair<int, bool> getUdp6EncapFd(uint16_t port);

  void setModemState(bool inService);
  bool getModemState();
  void SSR(_CbChainBlock* block, void* data);

  // How long blocking one port is retried at most (default 60 s).
  void setBlockRetryLimit(pw::chrono::SystemClock::duration limit) { retryLimit_ = limit; }
  // The lock every caller holds; waits between block retries release it.
  void setModuleLock(std::mutex* lock) { moduleLock_ = lock; }

 private:
  std::map<uint16_t, uint8_t> ports_;
  std::map<EncapEntry, int> encap4_;
  std::map<EncapEntry, int> encap6_;
  _CbChainBlock restartBlock_;
  pw::chrono::stl::ConditionVariable modemCondition_;
  std::mutex modemMutex_;
  bool modemInService_ = false;
  pw::chrono::SystemClock::duration retryLimit_;
  std::mutex* moduleLock_ = nullptr;
};

}  // namespace Ifmx
