#include "aidl/vendor/norvale/diagnostic_display_offload/ConcreteRenderSession.h"

#include <aidl_support/aidl_support.h>

namespace aidl::vendor::norvale::diagnostic_display_offload {

const char* ConcreteRenderSession::descriptor =
    "vendor.norvale.diagnostic_display_offload.ConcreteRenderSession";

binder_status_t ConcreteRenderSession::readFromParcel(const AParcel* parcel) {
  int32_t tag = 0;
  binder_status_t status = AParcel_readInt32(parcel, &tag);
  if (status != STATUS_OK) return status;
  // The union changes only when its new member was read in full.
  switch (static_cast<Tag>(tag)) {
    case Tag::ostelSession: {
      std::shared_ptr<IDiagnosticOstelRenderSession> value;
      status = ndk::AParcel_readData(parcel, &value);
      if (status == STATUS_OK) set<Tag::ostelSession>(std::move(value));
      return status;
    }
    case Tag::removistaSession: {
      std::shared_ptr<IDiagnosticRemovistaRenderSession> value;
      status = ndk::AParcel_readData(parcel, &value);
      if (status == STATUS_OK) set<Tag::removistaSession>(std::move(value));
      return status;
    }
    case Tag::testingSession: {
      std::shared_ptr<IDiagnosticTestingRenderSession> value;
      status = ndk::AParcel_readData(parcel, &value);
      if (status == STATUS_OK) set<Tag::testingSession>(std::move(value));
      return status;
    }
    default:
      return STATUS_BAD_VALUE;
  }
}

binder_status_t ConcreteRenderSession::writeToParcel(AParcel* parcel) const {
  binder_status_t status = AParcel_writeInt32(parcel, static_cast<int32_t>(getTag()));
  if (status != STATUS_OK) return status;
  switch (getTag()) {
    case Tag::ostelSession:
      return ndk::AParcel_writeData(parcel, get<Tag::ostelSession>());
    case Tag::removistaSession:
      return ndk::AParcel_writeData(parcel, get<Tag::removistaSession>());
    case Tag::testingSession:
      return ndk::AParcel_writeData(parcel, get<Tag::testingSession>());
  }
  aidl_support::CannotReachHere();
}

}  // namespace aidl::vendor::norvale::diagnostic_display_offload
