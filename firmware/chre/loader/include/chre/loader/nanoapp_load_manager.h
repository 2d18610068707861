#pragma once

// The pending load of a nanoapp binary sent by the host in fragments: at
// most one transaction (host client, transaction id, next expected fragment
// id) and the nanoapp record its fragments fill. Used on the host-receive
// thread only.

#include <cstddef>
#include <cstdint>

#include "chre/core/nanoapp.h"
#include "chre/util/unique_ptr.h"

namespace chre {

class NanoappLoadManager {
 public:
  // Opens a transaction, replacing any pending one: a new nanoapp record
  // with a reserved binary buffer. False (nothing pending) when either fails.
  bool prepareForLoad(uint16_t hostClientId, uint32_t transactionId, uint64_t appId,
                      uint32_t appVersion, uint32_t appFlags, size_t totalBinaryLen,
                      uint32_t targetApiVersion);

  // Appends a fragment when it is the expected one (fragment 0 counts as 1);
  // a refused fragment leaves the transaction as it was, a failed copy drops
  // it.
  bool copyNanoappFragment(uint16_t hostClientId, uint32_t transactionId, uint32_t fragmentId,
                           const void* buffer, size_t bufferLen);

  bool validateFragment(uint16_t hostClientId, uint32_t transactionId, uint32_t fragmentId) const;

  // A nanoapp is pending and its binary is complete.
  bool isLoadComplete() const;

  bool hasPendingLoadTransaction() const { return !mNanoapp.isNull(); }
  uint16_t getHostClientId() const { return mHostClientId; }
  uint32_t getTransactionId() const { return mTransactionId; }
  uint32_t getNextFragmentId() const { return mNextFragmentId; }

  // Hands over the pending nanoapp (the transaction ends).
  UniquePtr<Nanoapp> releaseNanoapp() { return std::move(mNanoapp); }

  // Drops the pending nanoapp.
  void markFailure() { mNanoapp.reset(); }

 private:
  uint16_t mHostClientId = 0;
  uint32_t mTransactionId = 0;
  uint32_t mNextFragmentId = 0;
  UniquePtr<Nanoapp> mNanoapp;
};

}  // namespace chre
