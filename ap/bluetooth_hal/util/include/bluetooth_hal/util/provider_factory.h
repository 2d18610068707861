#pragma once

// Process-wide registries of factory functions: a device layer registers a
// function that builds its own implementation of an interface, and the HAL
// asks the registry before it falls back to its default implementation.

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace bluetooth_hal::util {

// The key of interfaces that have one provider.
enum class SingleProviderKey : int { kDefault = 0 };

template <typename Key, typename Interface>
class MultiKeyProviderFactory {
 public:
  using Factory = std::function<std::unique_ptr<Interface>()>;

  // Replaces an earlier function of the same key.
  static void RegisterProviderFactory(Key key, Factory factory) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.factories[key] = std::move(factory);
  }

  static bool IsRegistered(Key key) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.factories.count(key) != 0;
  }

  // Empty when the key has no entry or its function is empty. The function
  // runs with the registry's lock held: it must not register here.
  static std::unique_ptr<Interface> Create(Key key) {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.factories.find(key);
    if (found == registry.factories.end() || !found->second) return nullptr;
    return found->second();
  }

  // For tests: forgets every registration.
  static void ClearForTesting() {
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    registry.factories.clear();
  }

 private:
  struct Registry {
    std::recursive_mutex mutex;
    std::unordered_map<Key, Factory> factories;
  };
  static Registry& GetRegistry() {
    static Registry* registry = new Registry();
    return *registry;
  }
};

// The registered provider of `Interface`, else a new `Default`.
template <typename Interface, typename Default>
class ProviderFactory {
 public:
  static std::unique_ptr<Interface> Create() {
    std::unique_ptr<Interface> provided =
        MultiKeyProviderFactory<SingleProviderKey, Interface>::Create(SingleProviderKey::kDefault);
    if (provided) return provided;
    return std::make_unique<Default>();
  }
};

}  // namespace bluetooth_hal::util
