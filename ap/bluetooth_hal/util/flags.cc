/*
 * Answers feature flags with fixed values. The one provider object has static lifetime, and code
 * elsewhere reaches it through the global pointer provider_.
 */
#include "bluetooth_hal/util/flags.h"

namespace com::android::bluetooth::bluetooth_hal::flags {
namespace {

class flag_provider : public flag_provider_interface {
 public:
  bool async_hci_router() override { return true; }
  bool sco_over_transport() override { return false; }
  bool transport_state_subscription() override { return true; }
};

flag_provider provider_instance;

}  // namespace

flag_provider_interface* provider_ = &provider_instance;

}  // namespace com::android::bluetooth::bluetooth_hal::flags
