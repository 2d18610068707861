// netd_host: the network daemon's vendor interface in the simulated watch.
//
//   netd_host [--until-stdin-eof]
//
// Registers "android.system.net.netd.INetd/default" and serves, in its
// network namespace: networks (handles from 100, the packet mark equal to
// the handle), interfaces added to a network only when they exist, and the
// IP forwarding switch written to "/proc/sys/net/ipv4/ip_forward" and
// "/proc/sys/net/ipv6/conf/all/forwarding". Each call is logged on standard
// output. It ends on SIGTERM or SIGINT, or with --until-stdin-eof when its
// standard input closes.

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <net/if.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "aidl/android/system/net/netd/INetd.h"

namespace {

using aidl::android::system::net::netd::BnNetd;

// Clients look the daemon up by this name, so it has to match the one they ask for exactly.
constexpr char kInstance[] = "android.system.net.netd.INetd/default";

// Keeps a map from network handle to the set of interface names in it. Binder threads may call in
// at the same time, so the methods that touch the map hold mutex_ throughout; setIpForwardEnable
// uses none of that state and takes no lock.
class Netd : public BnNetd {
 public:
  ndk::ScopedAStatus createNetwork(int64_t* handle, int32_t* mark) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The counter only grows, so a destroyed network's handle is not given out again: the first
    // call gives 100 with mark 0x64, the second 101 with mark 0x65.
    const int64_t id = next_++;
    // Subscripting alone inserts an empty set, which is what lets addInterfaceToNetwork find the
    // network before it has members.
    networks_[id];
    *handle = id;
    *mark = static_cast<int32_t>(id);
    std::printf("netd: created network %lld mark 0x%X\n", static_cast<long long>(id), *mark);
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus destroyNetwork(int64_t handle) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The erase count is 0 for an unknown handle, so destroying twice gives ENONET the second
    // time. The interface names go with the entry.
    if (networks_.erase(handle) == 0) {
      return ndk::ScopedAStatus::fromServiceSpecificError(ENONET);
    }
    std::printf("netd: destroyed network %lld\n", static_cast<long long>(handle));
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus addInterfaceToNetwork(int64_t handle, const std::string& iface) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = networks_.find(handle);
    if (it == networks_.end()) {
      return ndk::ScopedAStatus::fromServiceSpecificError(ENONET);
    }
    if (if_nametoindex(iface.c_str()) == 0) {
      return ndk::ScopedAStatus::fromServiceSpecificError(ENODEV);
    }
    // Adding a name that is already there leaves the set as it was and still succeeds.
    it->second.insert(iface);
    std::printf("netd: network %lld has %s\n", static_cast<long long>(handle), iface.c_str());
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus removeInterfaceFromNetwork(int64_t handle, const std::string& iface) override {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = networks_.find(handle);
    // The end test must come first, as the right side dereferences the iterator.
    if (it == networks_.end() || it->second.erase(iface) == 0) {
      return ndk::ScopedAStatus::fromServiceSpecificError(ENOENT);
    }
    std::printf("netd: network %lld lost %s\n", static_cast<long long>(handle), iface.c_str());
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setIpForwardEnable(bool enable) override {
    const char* value = enable ? "1" : "0";
    for (const char* path :
         {"/proc/sys/net/ipv4/ip_forward", "/proc/sys/net/ipv6/conf/all/forwarding"}) {
      std::ofstream out(path);
      out << value;
      // Pushes the buffered digit to the kernel now, so that a refused write shows in the stream's
      // state below; the destructor would swallow it. A failed open is caught by the same test.
      out.flush();
      if (!out) {
        return ndk::ScopedAStatus::fromServiceSpecificError(EACCES);
      }
    }
    std::printf("netd: forwarding %s\n", enable ? "on" : "off");
    std::fflush(stdout);
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::mutex mutex_;
  int64_t next_ = 100;
  std::map<int64_t, std::set<std::string>> networks_;
};

}  // namespace

int main(int argc, char** argv) {
  const bool until_eof = argc > 1 && std::strcmp(argv[1], "--until-stdin-eof") == 0;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Must come before the thread pool starts: new threads inherit the mask, and an unblocked one
  // could take SIGTERM and end the process before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  ABinderProcess_setThreadPoolMaxThreadCount(2);
  std::shared_ptr<Netd> netd = ndk::SharedRefBase::make<Netd>();
  ABinderProcess_startThreadPool();
  if (AServiceManager_addService(netd->asBinder().get(), kInstance) != EX_NONE) {
    std::fprintf(stderr, "netd_host: could not register %s\n", kInstance);
    return 1;
  }
  std::printf("netd: ready\n");
  std::fflush(stdout);
  if (until_eof) {
    char byte;
    // The bytes are thrown away; end of input (0) or an error (-1) ends the loop.
    while (read(STDIN_FILENO, &byte, 1) > 0) {
    }
  } else {
    int signal = 0;
    sigwait(&stop, &signal);
  }
  return 0;
}
