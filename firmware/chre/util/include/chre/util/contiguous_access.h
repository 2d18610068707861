#pragma once

// Element access shared by the vectors, whose elements lie one after the
// other: the derived container provides data() and size().

#include <cstddef>

#include "chre/platform/assert.h"

namespace chre::internal {

template <typename Derived, typename ElementType>
class ContiguousAccess {
 public:
  bool empty() const { return self().size() == 0; }

  ElementType* begin() { return self().data(); }
  ElementType* end() { return self().data() + self().size(); }
  const ElementType* begin() const { return self().data(); }
  const ElementType* end() const { return self().data() + self().size(); }

  ElementType& operator[](size_t index) { return self().data()[checkedIndex(index)]; }
  const ElementType& operator[](size_t index) const { return self().data()[checkedIndex(index)]; }
  ElementType& front() { return (*this)[0]; }
  const ElementType& front() const { return (*this)[0]; }
  ElementType& back() { return self().data()[lastIndex()]; }
  const ElementType& back() const { return self().data()[lastIndex()]; }

 protected:
  // Moves the elements after `index` down one place (keeping their order);
  // the caller then destroys the last element.
  void shiftDownOver(size_t index) {
    ElementType* elements = self().data();
    for (size_t i = checkedIndex(index); i + 1 < self().size(); ++i) {
      elements[i] = static_cast<ElementType&&>(elements[i + 1]);
    }
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
  Derived& self() { return static_cast<Derived&>(*this); }

  size_t checkedIndex(size_t index) const {
    const size_t mSize = self().size();
    CHRE_ASSERT(index < mSize);
    return index;
  }
  size_t lastIndex() const {
    CHRE_ASSERT(!empty());
    return self().size() - 1;
  }
};

}  // namespace chre::internal
