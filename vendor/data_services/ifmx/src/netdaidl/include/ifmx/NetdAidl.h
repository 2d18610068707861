#pragma once

// The module's client of the network daemon (INetd over Binder): it waits
// for the daemon, keeps one interface reference for the process, takes it
// again after the daemon died, and remembers the handle and packet mark of
// each network it created. ProxyNetd is the module's front end to it.

#include <android/binder_ibinder.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "aidl/android/system/net/netd/INetd.h"

namespace Ifmx {

class NetdAidl {
 public:
  enum NetworkTypes : int32_t { LOCAL = 0 };
  static constexpr char kServiceName[] = "android.system.net.netd.INetd/default";

  // Never destroyed: a thread waiting for the daemon may outlive main.
  static NetdAidl& getInstance();

  bool getServiceHandle();
  bool waitForNetdService();
  bool getNetdInstance();
  static void deathRecipient(void* cookie);
  void invalidateDeathRecipient();
  void invalidateHandle();

  bool createNetwork(int32_t type);
  bool destroyNetwork(int32_t type);
  bool addInterfaceToNetwork(int32_t type, const std::string& iface);
  bool removeInterfaceFromNetwork(int32_t type, const std::string& iface);
  bool createLocalNetwork() { return createNetwork(LOCAL); }
  bool destroyLocalNetwork() { return destroyNetwork(LOCAL); }
  bool addInterfaceToLocalNetwork(const std::string& iface) {
    return addInterfaceToNetwork(LOCAL, iface);
  }
  bool removeInterfaceFromLocalNetwork(const std::string& iface) {
    return removeInterfaceFromNetwork(LOCAL, iface);
  }
  std::pair<uint64_t, bool> getLocalNetworkHandle();
  std::pair<uint32_t, bool> getLocalNetworkMark();
  bool setIpForwardEnable(bool enable);
  int resetNetworks();
  bool setNetworkHandle(int32_t type, uint64_t handle);
  bool setLocalNetworkHandle(uint64_t handle) { return setNetworkHandle(LOCAL, handle); }

 private:
  NetdAidl() = default;
  static const char* typeName(int32_t type);
  std::shared_ptr<aidl::android::system::net::netd::INetd> netd();
  void startWaiting();

  std::map<int32_t, std::pair<int64_t, int32_t>> networks_;
  AIBinder_DeathRecipient* death_recipient_ = nullptr;
  std::mutex mutex_;
  std::shared_ptr<aidl::android::system::net::netd::INetd> mNetd;
  bool waiting_ = false;
};

// Stateless: each call is the client's operation of the same name.
class ProxyNetd {
 public:
  bool setForwarding() { return NetdAidl::getInstance().setIpForwardEnable(true); }
  bool unSetForwarding() { return NetdAidl::getInstance().setIpForwardEnable(false); }
  bool createLocalNetwork() { return NetdAidl::getInstance().createLocalNetwork(); }
  bool destroyLocalNetwork() { return NetdAidl::getInstance().destroyLocalNetwork(); }
  std::pair<uint64_t, bool> getLocalNetworkHandle() {
    return NetdAidl::getInstance().getLocalNetworkHandle();
  }
  std::pair<uint32_t, bool> getLocalNetworkMark() {
    return NetdAidl::getInstance().getLocalNetworkMark();
  }
  bool getServiceHandle() { return NetdAidl::getInstance().getServiceHandle(); }
  bool addInterfaceToLocalNetwork(const std::string& iface) {
    return NetdAidl::getInstance().addInterfaceToLocalNetwork(iface);
  }
  bool removeInterfaceFromLocalNetwork(const std::string& iface) {
    return NetdAidl::getInstance().removeInterfaceFromLocalNetwork(iface);
  }
  int resetNetworks() { return NetdAidl::getInstance().resetNetworks(); }
  bool setLocalNetworkHandle(uint64_t handle) {
    return NetdAidl::getInstance().setLocalNetworkHandle(handle);
  }
};

}  // namespace Ifmx
