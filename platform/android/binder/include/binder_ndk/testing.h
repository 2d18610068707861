#pragma once

// Test seams of the Binder stand-in: what the platform records so a test can
// check it.

#include <android/binder_ibinder.h>

#include <functional>

namespace vek::binder_ndk {

// Called for every AIBinder_transact (before it is carried out), on the
// calling thread. An empty function removes the observer.
using TransactionObserver =
    std::function<void(AIBinder* binder, transaction_code_t code, binder_flags_t flags)>;
void SetTransactionObserver(TransactionObserver observer);

}  // namespace vek::binder_ndk
