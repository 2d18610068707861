#pragma once

// What the Binder stand-in counts for the process.

#include <cstdint>
#include <string>
#include <vector>

namespace vek::binder_ndk {

// Incoming transactions this process's binders refused since start-up: a
// parcel for another interface, an unknown code, or a parcel its handler
// could not read (STATUS_BAD_VALUE, STATUS_NOT_ENOUGH_DATA, a null where
// none may be, a length no parcel holds, ...).
uint32_t RefusedTransactionCount();

// One kind of refusal: the interface, the method (its name, or "code <n>"
// when the interface names none; every unknown code of an interface is one
// kind, "unknown code") and the status. The first refusal of each kind is
// logged to standard error, the later ones are only counted. At most
// kMaxRefusalKinds kinds are kept apart; the others count as one kind of
// interface "(other kinds)".
struct RefusedTransactionKind {
  std::string descriptor;
  std::string method;
  int32_t status = 0;
  uint32_t count = 0;
};
inline constexpr size_t kMaxRefusalKinds = 32;
std::vector<RefusedTransactionKind> RefusedTransactions();

// The status's name ("STATUS_BAD_VALUE").
const char* StatusName(int32_t status);

// The refusals for a service's dump: "  Binder transactions: N\n", then
// one line per kind, "    <interface> <method> <status name> (<status>):
// <count>\n".
std::string RefusedTransactionsText();

}  // namespace vek::binder_ndk
