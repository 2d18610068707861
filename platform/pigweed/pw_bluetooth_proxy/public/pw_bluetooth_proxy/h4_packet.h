#pragma once

// H4 packets as the proxy passes them: with the type byte in front of the
// HCI bytes (H4PacketWithH4) or beside them (H4PacketWithHci). A packet
// built by the proxy carries a release function, called once when the
// packet is done with; packets passed through from a peer have none.

#include <cstdint>
#include <utility>

#include "pw_function/function.h"
#include "pw_span/span.h"

namespace pw::bluetooth::proxy {

enum class H4PacketType : uint8_t {
  kUnknown = 0,
  kCommand = 1,
  kAclData = 2,
  kSyncData = 3,
  kEvent = 4,
  kIsoData = 5,
};

using ReleaseFn = Function<void(const uint8_t*), 2 * sizeof(void*)>;

class H4PacketWithHci {
 public:
  H4PacketWithHci(H4PacketType type, span<uint8_t> hci, ReleaseFn&& release = nullptr)
      : type_(type), hci_(hci), release_(std::move(release)) {}
  H4PacketWithHci(H4PacketWithHci&& other) = default;
  H4PacketWithHci& operator=(H4PacketWithHci&& other) = default;
  ~H4PacketWithHci() { Release(); }

  H4PacketType GetH4Type() const { return type_; }
  span<uint8_t> GetHciSpan() { return hci_; }
  bool HasReleaseFn() const { return release_ != nullptr; }
  // Calls the release function now (at most once).
  void Release() {
    if (release_ != nullptr) {
      ReleaseFn release = std::move(release_);
      release_ = nullptr;
      release(hci_.data());
    }
  }

 private:
  H4PacketType type_;
  span<uint8_t> hci_;
  ReleaseFn release_;
};

class H4PacketWithH4 {
 public:
  explicit H4PacketWithH4(span<uint8_t> h4, ReleaseFn&& release = nullptr)
      : h4_(h4), release_(std::move(release)) {}
  H4PacketWithH4(H4PacketWithH4&& other) = default;
  H4PacketWithH4& operator=(H4PacketWithH4&& other) = default;
  ~H4PacketWithH4() { Release(); }

  H4PacketType GetH4Type() const {
    return h4_.empty() ? H4PacketType::kUnknown : static_cast<H4PacketType>(h4_[0]);
  }
  span<uint8_t> GetH4Span() { return h4_; }
  span<uint8_t> GetHciSpan() { return h4_.empty() ? h4_ : h4_.subspan(1); }
  bool HasReleaseFn() const { return release_ != nullptr; }
  void Release() {
    if (release_ != nullptr) {
      ReleaseFn release = std::move(release_);
      release_ = nullptr;
      release(h4_.data());
    }
  }

 private:
  span<uint8_t> h4_;
  ReleaseFn release_;
};

}  // namespace pw::bluetooth::proxy
