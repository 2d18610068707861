/*
 * Holds one of five typed values in a variant and moves it to and from a parcel. The tag isn't
 * stored separately: it is the variant's index, so it can't disagree with the value held. Call
 * getTag before get, because asking for a member that isn't set throws std::bad_variant_access.
 */
#pragma once

// One value of a vendor atom: a union of which one member is set.

#include <android/binder_parcel.h>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace aidl::android::frameworks::stats {

class VendorAtomValue {
 public:
  // Each number must equal the position of its type in value_: longValue is 1 and int64_t is
  // alternative 1.
  enum class Tag : int32_t {
    intValue = 0,
    longValue = 1,
    floatValue = 2,
    stringValue = 3,
    boolValue = 4,
  };

  static const char* descriptor;

  // Holds member 0 with its default value.
  VendorAtomValue() : value_(std::in_place_index<0>) {}
  template <Tag tag, typename... Args>
  static VendorAtomValue make(Args&&... args) {
    VendorAtomValue u;
    u.set<tag>(std::forward<Args>(args)...);
    return u;
  }

  Tag getTag() const { return static_cast<Tag>(value_.index()); }
  template <Tag tag>
  const auto& get() const {
    return std::get<static_cast<size_t>(tag)>(value_);
  }
  template <Tag tag>
  auto& get() {
    return std::get<static_cast<size_t>(tag)>(value_);
  }
  template <Tag tag, typename... Args>
  void set(Args&&... args) {
    value_.template emplace<static_cast<size_t>(tag)>(std::forward<Args>(args)...);
  }

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  // Compares the tag too, so an intValue of 5 differs from a longValue of 5.
  bool operator==(const VendorAtomValue&) const = default;

 private:
  std::variant<int32_t, int64_t, float, std::string, bool> value_;
};

}  // namespace aidl::android::frameworks::stats
