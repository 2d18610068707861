#pragma once

// The renderer-specific diagnostics interface of one render session.

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>

#include <aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticOstelRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticRemovistaRenderSession.h>
#include <aidl/vendor/norvale/diagnostic_display_offload/IDiagnosticTestingRenderSession.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

class ConcreteRenderSession {
 public:
  enum class Tag : int32_t {
    ostelSession = 0,
    removistaSession = 1,
    testingSession = 2,
  };

  static const char* descriptor;

  // Holds member 0 with its default value.
  ConcreteRenderSession() : value_(std::in_place_index<0>) {}
  template <Tag tag, typename... Args>
  static ConcreteRenderSession make(Args&&... args) {
    ConcreteRenderSession u;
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
  bool operator==(const ConcreteRenderSession&) const = default;

 private:
  std::variant<std::shared_ptr<IDiagnosticOstelRenderSession>,
               std::shared_ptr<IDiagnosticRemovistaRenderSession>,
               std::shared_ptr<IDiagnosticTestingRenderSession>>
      value_;
};

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
