// The node registry, the factories' registration and the configuration
// store a node builds from its descriptor.

#include "ovtest/VTNode.h"

#define VT_LOG_TAG "OvTest:VTNode"

namespace ovtest {

std::mutex& VTNodeRegistry::Lock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

std::unordered_map<std::string, VTNodeBaseFactory*>& VTNodeRegistry::Factories() {
  // Factories register during static initialisation: the map must exist
  // before the first of them, whatever the order of the units.
  static auto* factories = new std::unordered_map<std::string, VTNodeBaseFactory*>;
  return *factories;
}

VTNodeBaseFactory::VTNodeBaseFactory(const std::string& type) {
  VT_LOGE("Register factory %s", type.c_str());
  VTNodeRegistry::RegisterFactory(type, this);
}

VTError VTNodeRegistry::RegisterFactory(const std::string& type, VTNodeBaseFactory* factory) {
  if (factory == nullptr) {
    return VT_FAIL;
  }
  std::lock_guard<std::mutex> lock(Lock());
  Factories()[type] = factory;
  return VT_OK;
}

VTError VTNodeRegistry::Create(const std::string& name,
                               std::unique_ptr<VTNodeDescriptor> descriptor,
                               std::unique_ptr<VTNode>* node) {
  if (node == nullptr || descriptor == nullptr) {
    return VT_NULL;
  }
  std::lock_guard<std::mutex> lock(Lock());
  auto it = Factories().find(descriptor->type);
  if (it == Factories().end()) {
    VT_LOGE("No factory available for %s in %zu", descriptor->type.c_str(), Factories().size());
    return VT_FAIL;
  }
  it->second->create(name, std::move(descriptor), node);
  return *node ? VT_OK : VT_FAIL;
}

VTError VTNodeRegistry::ListRegisteredNodeTypes(std::vector<std::string>* list) {
  VT_CHECK(list == nullptr, VT_FAIL);
  std::lock_guard<std::mutex> lock(Lock());
  for (const auto& [type, factory] : Factories()) {
    list->push_back(type);
  }
  return VT_OK;
}

void VTNode::ConfigStore::init(std::unique_ptr<VTNodeDescriptor> descriptor) {
  if (!descriptor) {
    return;
  }
  for (const VTNodeDescriptor::Entry& entry : descriptor->entries) {
    FrameMap* target = nullptr;
    if (entry.category == VTNodeDescriptor::kCommand) {
      target = entry.alternate ? &mAltCommands : &mCommands;
    } else if (entry.category == VTNodeDescriptor::kTuning) {
      target = entry.alternate ? &mAltTunings : &mTunings;
    } else {
      VT_LOGDIAG("Invalid e type for e : %s", entry.key.c_str());
      continue;
    }
    (*target)[static_cast<uint64_t>(entry.frame)].emplace_back(entry.key, entry.value);
  }
  mConfigs = std::move(descriptor->configs);
}

VTPairList VTNode::ConfigStore::commandsAt(uint64_t frame) {
  auto it = mCommands.find(frame);
  if (it == mCommands.end()) {
    return {};
  }
  VTPairList commands = std::move(it->second);
  mCommands.erase(it);
  return commands;
}

std::unordered_map<std::string, std::string> VTNode::ConfigStore::tuningsAt(uint64_t frame) const {
  std::unordered_map<std::string, std::string> tunings;
  auto it = mTunings.find(frame);
  if (it != mTunings.end()) {
    for (const auto& [key, value] : it->second) {
      tunings.emplace(key, value);  // keeps the first value of a key
    }
  }
  return tunings;
}

VTError VTNode::getInitConfig(const std::string& key, std::string* value) {
  VT_CHECK(value == nullptr, VT_NULL);
  const auto& configs = mConfigStore.configs();
  auto it = configs.find(key);
  if (it == configs.end()) {
    return VT_NOT_FOUND;
  }
  *value = it->second;
  VT_LOGD("%s: Config %s = %s", mName.c_str(), key.c_str(), value->c_str());
  return VT_OK;
}

}  // namespace ovtest
