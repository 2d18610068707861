#pragma once

// One message to or from a render session: header bytes and an optional payload, inline or in
// shared memory.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <aidl/android/hardware/common/Ashmem.h>

namespace aidl::vendor::norvale_hathwick::displayoffload3 {

class RenderSessionMessage {
 public:
  // The payload of a message: its bytes inline, or a shared-memory region holding them.
  class Payload {
   public:
    enum class Tag : int32_t {
      data = 0,
      sharedMemory = 1,
    };

    static const char* descriptor;

    // Holds member 0 with its default value.
    Payload() : value_(std::in_place_index<0>) {}
    template <Tag tag, typename... Args>
    static Payload make(Args&&... args) {
      Payload u;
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
    bool operator==(const Payload&) const = default;

   private:
    std::variant<std::vector<uint8_t>, ::aidl::android::hardware::common::Ashmem> value_;
  };

  std::vector<uint8_t> header;
  std::optional<RenderSessionMessage::Payload> payload;

  static const char* descriptor;

  binder_status_t readFromParcel(const AParcel* parcel);
  binder_status_t writeToParcel(AParcel* parcel) const;
  bool operator==(const RenderSessionMessage&) const = default;
};

}  // namespace aidl::vendor::norvale_hathwick::displayoffload3
