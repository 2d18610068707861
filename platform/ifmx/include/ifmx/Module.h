#pragma once

// The data-services daemon core as its modules see it: module registration,
// the module's three hook entry points, the interface records handed to the
// interface hook and the client event record.
//
// A module library constructs one ModuleInfo in its static initialisation;
// the base constructor registers it, and the daemon calls instantiate on
// every registered description once the library is loaded. Registration is
// serialised; descriptions unregister in their destructors (library unload).

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Ifmx {

enum class IpType : int32_t { kIpv4 = 0, kIpv6 = 1 };
enum PduType : int32_t { PDU_TYPE_PRIMARY = 0, PDU_TYPE_SECONDARY = 1 };

// An interface's addresses of one type and kind, in the order they came.
struct AddrSet {
  std::vector<std::array<uint8_t, 16>> addresses;
};

class BaseInterfaceInfo {
 public:
  BaseInterfaceInfo(uint32_t id, std::string name) : id_(id), name_(std::move(name)) {}
  virtual ~BaseInterfaceInfo() = default;
  uint32_t getInterfaceId() const { return id_; }
  const std::string& getInterfaceName() const { return name_; }

 private:
  uint32_t id_;
  std::string name_;
};

// An interface the daemon tracks with its addresses.
class InterfaceInfo : public BaseInterfaceInfo {
 public:
  using BaseInterfaceInfo::BaseInterfaceInfo;
  // The set for (type, kind); an empty set when none was added.
  std::shared_ptr<AddrSet> getAddrSet(IpType type, PduType kind);
  void addAddress(IpType type, PduType kind, const std::array<uint8_t, 16>& address);

 private:
  std::mutex mutex_;
  std::shared_ptr<AddrSet> sets_[2][2];
};

// The daemon's event and client-command record (928 bytes); the fields the
// modules and client shims read sit at fixed offsets.
struct IfmxEventInfo {
  uint32_t field_mask;  // 0
  uint32_t reserved0;
  uint32_t event;  // 8: event id, or the event kind of a client event
  uint32_t link;   // 12
  uint8_t body[604];
  uint32_t client_cmd;  // 620: request code of a client event
  uint8_t body2[276];
  uint64_t ll_network_handle;  // 904: reply to the link-local network query
  uint8_t tail[16];
};
static_assert(offsetof(IfmxEventInfo, client_cmd) == 620);
static_assert(offsetof(IfmxEventInfo, ll_network_handle) == 904);
static_assert(sizeof(IfmxEventInfo) == 928);

class Module {
 public:
  explicit Module(std::string name) : name_(std::move(name)) {}
  virtual ~Module() = default;
  virtual void sysHooks(int event, void* data) = 0;
  virtual void ifaceHooks(int event, BaseInterfaceInfo* iface, void* data) = 0;
  virtual void eventHooks(IfmxEventInfo* request, IfmxEventInfo* reply) = 0;
  const std::string& getName() const { return name_; }

 private:
  std::string name_;
};

class ModuleInfo {
 public:
  explicit ModuleInfo(std::string name);
  virtual ~ModuleInfo();
  virtual std::shared_ptr<Module> instantiate() = 0;
  const std::string& getName() const { return name_; }

  // The descriptions registered now, in registration order.
  static std::vector<ModuleInfo*> registered();

 private:
  std::string name_;
};

}  // namespace Ifmx
