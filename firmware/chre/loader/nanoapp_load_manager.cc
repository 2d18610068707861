#include "chre/loader/nanoapp_load_manager.h"

#include "chre/platform/log.h"

namespace chre {

bool NanoappLoadManager::prepareForLoad(uint16_t hostClientId, uint32_t transactionId,
                                        uint64_t appId, uint32_t appVersion, uint32_t appFlags,
                                        size_t totalBinaryLen, uint32_t targetApiVersion) {
  mHostClientId = hostClientId;
  mTransactionId = transactionId;
  mNextFragmentId = 1;
  mNanoapp = MakeUnique<Nanoapp>();
  if (mNanoapp.isNull()) {
    LOG_OOM();
    return false;
  }
  if (!mNanoapp->reserveBuffer(appId, appVersion, appFlags, totalBinaryLen, targetApiVersion)) {
    markFailure();
    return false;
  }
  return true;
}

bool NanoappLoadManager::copyNanoappFragment(uint16_t hostClientId, uint32_t transactionId,
                                             uint32_t fragmentId, const void* buffer,
                                             size_t bufferLen) {
  if (!validateFragment(hostClientId, transactionId, fragmentId)) return false;
  if (!mNanoapp->copyNanoappFragment(buffer, bufferLen)) {
    markFailure();
    return false;
  }
  ++mNextFragmentId;
  return true;
}

bool NanoappLoadManager::validateFragment(uint16_t hostClientId, uint32_t transactionId,
                                          uint32_t fragmentId) const {
  if (mNanoapp.isNull()) {
    LOGE("No pending load transaction exists");
    return false;
  }
  // A whole binary in one message (fragment 0) is the first fragment.
  const uint32_t effectiveFragmentId = fragmentId == 0 ? 1 : fragmentId;
  if (hostClientId != mHostClientId || transactionId != mTransactionId ||
      effectiveFragmentId != mNextFragmentId) {
    LOGE(
        "Unexpected load fragment: expected host %hutransaction %u fragment %u, received host "
        "%hu transaction %u fragment %u",
        mHostClientId, static_cast<unsigned>(mTransactionId),
        static_cast<unsigned>(mNextFragmentId), hostClientId, static_cast<unsigned>(transactionId),
        static_cast<unsigned>(fragmentId));
    return false;
  }
  return true;
}

bool NanoappLoadManager::isLoadComplete() const {
  return !mNanoapp.isNull() && mNanoapp->isLoaded();
}

}  // namespace chre
