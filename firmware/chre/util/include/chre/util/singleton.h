#pragma once

// One object in static storage, built by init and destroyed by deinit.

#include <new>
#include <utility>

#include "chre/util/non_copyable.h"

namespace chre {

template <typename ObjectType>
class Singleton : public NonCopyable {
 public:
  // Builds the object; a second init does nothing.
  template <typename... Args>
  static void init(Args&&... args) {
    if (!sIsInitialized) {
      sIsInitialized = true;
      new (sObject) ObjectType(std::forward<Args>(args)...);
    }
  }

  static void deinit() {
    if (sIsInitialized) {
      get()->~ObjectType();
      sIsInitialized = false;
    }
  }

  static bool isInitialized() { return sIsInitialized; }

  // The storage's address; not checked.
  static ObjectType* get() { return std::launder(reinterpret_cast<ObjectType*>(sObject)); }

 private:
  alignas(ObjectType) static inline unsigned char sObject[sizeof(ObjectType)];
  static inline bool sIsInitialized = false;
};

}  // namespace chre
