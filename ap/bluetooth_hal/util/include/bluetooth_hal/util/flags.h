#pragma once

// The HAL's feature flags, compiled in (no flag storage is read).

namespace com::android::bluetooth::bluetooth_hal::flags {

class flag_provider_interface {
 public:
  virtual ~flag_provider_interface() = default;
  virtual bool async_hci_router() = 0;
  virtual bool sco_over_transport() = 0;
  virtual bool transport_state_subscription() = 0;
};

// The process-wide provider, built at static initialisation.
extern flag_provider_interface* provider_;

// The HCI router runs its own task thread (always true here).
inline bool async_hci_router() { return provider_->async_hci_router(); }
inline bool sco_over_transport() { return provider_->sco_over_transport(); }
inline bool transport_state_subscription() { return provider_->transport_state_subscription(); }

}  // namespace com::android::bluetooth::bluetooth_hal::flags
