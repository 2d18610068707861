#pragma once

// The shape of an interface union, written once: a tag (the index of the
// member held, an int on the wire) and the member's value. A derived class
// names its tag enumeration and its member types in declaration order.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>

namespace aidl_support {

template <typename TagT, typename... Members>
class Union {
 public:
  using Tag = TagT;

  // Holds member 0 with its default value.
  Union() : value_(std::in_place_index<0>) {}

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

  // The union changes only when its new member was read in full; an unknown
  // tag is a bad value.
  binder_status_t readFromParcel(const AParcel* parcel) {
    int32_t tag = 0;
    binder_status_t status = AParcel_readInt32(parcel, &tag);
    if (status != STATUS_OK) return status;
    if (tag < 0 || static_cast<size_t>(tag) >= sizeof...(Members)) return STATUS_BAD_VALUE;
    return ReadMember(parcel, static_cast<size_t>(tag), std::index_sequence_for<Members...>{});
  }
  binder_status_t writeToParcel(AParcel* parcel) const {
    binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(value_.index()));
    if (status != STATUS_OK) return status;
    return std::visit([parcel](const auto& v) { return ndk::AParcel_writeData(parcel, v); },
                      value_);
  }

  bool operator==(const Union&) const = default;

  const std::variant<Members...>& variant() const { return value_; }

 private:
  template <size_t... I>
  binder_status_t ReadMember(const AParcel* parcel, size_t tag, std::index_sequence<I...>) {
    binder_status_t status = STATUS_OK;
    ((tag == I ? (status = ReadAs<I>(parcel), 0) : 0), ...);
    return status;
  }
  template <size_t I>
  binder_status_t ReadAs(const AParcel* parcel) {
    std::variant_alternative_t<I, std::variant<Members...>> value{};
    binder_status_t status = ndk::AParcel_readData(parcel, &value);
    if (status == STATUS_OK) value_.template emplace<I>(std::move(value));
    return status;
  }

  std::variant<Members...> value_;
};

}  // namespace aidl_support
