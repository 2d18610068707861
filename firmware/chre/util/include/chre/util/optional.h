#pragma once

// A value or none.

#include <new>
#include <utility>

#include "chre/platform/assert.h"

namespace chre {

template <typename ObjectType>
class Optional {
 public:
  Optional() = default;
  Optional(const ObjectType& object) { construct(object); }
  Optional(ObjectType&& object) { construct(std::move(object)); }
  Optional(const Optional& other) {
    if (other.mHasValue) construct(other.object());
  }
  Optional(Optional&& other) {
    if (other.mHasValue) construct(std::move(other.object()));
  }
  ~Optional() { reset(); }

  // Takes the other's value, or becomes empty when the other is.
  Optional& operator=(const Optional& other) {
    if (this != &other) {
      reset();
      if (other.mHasValue) construct(other.object());
    }
    return *this;
  }
  Optional& operator=(Optional&& other) {
    if (this != &other) {
      reset();
      if (other.mHasValue) construct(std::move(other.object()));
    }
    return *this;
  }
  Optional& operator=(const ObjectType& object) {
    reset();
    construct(object);
    return *this;
  }
  Optional& operator=(ObjectType&& object) {
    reset();
    construct(std::move(object));
    return *this;
  }

  bool has_value() const { return mHasValue; }
  explicit operator bool() const { return mHasValue; }

  ObjectType& value() {
    CHRE_ASSERT(mHasValue);
    return object();
  }
  const ObjectType& value() const {
    CHRE_ASSERT(mHasValue);
    return object();
  }
  ObjectType& operator*() { return value(); }
  const ObjectType& operator*() const { return value(); }
  ObjectType* operator->() { return &value(); }
  const ObjectType* operator->() const { return &value(); }

  void reset() {
    if (mHasValue) {
      object().~ObjectType();
      mHasValue = false;
    }
  }

 private:
  template <typename Arg>
  void construct(Arg&& arg) {
    new (mStorage) ObjectType(std::forward<Arg>(arg));
    mHasValue = true;
  }
  ObjectType& object() { return *std::launder(reinterpret_cast<ObjectType*>(mStorage)); }
  const ObjectType& object() const {
    return *std::launder(reinterpret_cast<const ObjectType*>(mStorage));
  }

  alignas(ObjectType) unsigned char mStorage[sizeof(ObjectType)];
  bool mHasValue = false;
};

}  // namespace chre
