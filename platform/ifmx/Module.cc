/*
 * Keeps a process-wide list of live module descriptions and, for each interface, address sets
 * created on first request. ModuleInfo objects add themselves on construction and remove
 * themselves on destruction; the list does not own them.
 */
#include "ifmx/Module.h"

#include <algorithm>

namespace Ifmx {
namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<ModuleInfo*>& registry() {
  static std::vector<ModuleInfo*> descriptions;
  return descriptions;
}

}  // namespace

std::shared_ptr<AddrSet> InterfaceInfo::getAddrSet(IpType type, PduType kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Masking with 1 keeps both indexes at 0 or 1, so a value of 3 shares the slot of 1.
  auto& set = sets_[static_cast<int>(type) & 1][kind & 1];
  if (set == nullptr) {
    set = std::make_shared<AddrSet>();
  }
  return set;
}

void InterfaceInfo::addAddress(IpType type, PduType kind, const std::array<uint8_t, 16>& address) {
  getAddrSet(type, kind)->addresses.push_back(address);
}

ModuleInfo::ModuleInfo(std::string name) : name_(std::move(name)) {
  std::lock_guard<std::mutex> lock(registryMutex());
  registry().push_back(this);
}

ModuleInfo::~ModuleInfo() {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto& descriptions = registry();
  descriptions.erase(std::remove(descriptions.begin(), descriptions.end(), this),
                     descriptions.end());
}

std::vector<ModuleInfo*> ModuleInfo::registered() {
  // The copied list still holds plain pointers, each valid only while its ModuleInfo lives.
  std::lock_guard<std::mutex> lock(registryMutex());
  return registry();
}

}  // namespace Ifmx
