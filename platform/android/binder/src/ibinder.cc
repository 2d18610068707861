// Binder objects, classes, reference counts, death recipients and the
// dispatch of transactions to local binders.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "binder_ndk/statistics.h"
#include "binder_ndk/testing.h"
#include "internal.h"
#include "transport.h"

// Owns one weak reference, taken in AIBinder_Weak_new and dropped in AIBinder_Weak_delete. It
// keeps the object's memory but not its use: callers get a usable binder only through
// AIBinder_Weak_promote.
struct AIBinder_Weak {
  AIBinder* binder;
};

// Every link is recorded twice, here and in the remote binder's own list, and DeathMutex guards
// both. Code that removes a link from one side has to remove it from the other and drop the link's
// weak reference.
struct AIBinder_DeathRecipient {
  AIBinder_DeathRecipient_onBinderDied on_died = nullptr;
  AIBinder_DeathRecipient_onBinderUnlinked on_unlinked = nullptr;
  // Binders linked to (each holding a weak reference), with their cookies.
  std::vector<std::pair<vek::binder_ndk::RemoteBinder*, void*>> links;
};

namespace vek::binder_ndk {
namespace {

// AIBinder_transact answers STATUS_BAD_VALUE when a flag outside this set is given.
constexpr binder_flags_t kKnownFlags = FLAG_ONEWAY | FLAG_CLEAR_BUF | FLAG_PRIVATE_LOCAL;

// Who sent the transaction that the current thread is serving. It is kept per thread, so threads
// serving different callers don't see each other's values; while 'set' is false, the getters
// report this process itself.
struct CallingIdentity {
  bool set = false;
  pid_t pid = 0;
  uid_t uid = 0;
};
thread_local CallingIdentity t_calling;

// A function-local static is built on first use, so the mutex exists even when another static's
// constructor needs it early.
std::mutex& ObserverMutex() {
  static std::mutex mutex;
  return mutex;
}
TransactionObserver& Observer() {
  static TransactionObserver observer;
  return observer;
}

// The callback and cookie are copied out under the lock, so the call can be made after the lock is
// released without touching the recipient again.
struct Unlinked {
  AIBinder_DeathRecipient_onBinderUnlinked on_unlinked;
  void* cookie;
};

// Removes binder's links from their recipients (DeathMutex held); returns
// what to tell each recipient.
std::vector<std::pair<DeathLink, AIBinder_DeathRecipient_onBinderDied>> TakeLinksLocked(
    RemoteBinder* binder, std::vector<Unlinked>* unlinked) {
  std::vector<std::pair<DeathLink, AIBinder_DeathRecipient_onBinderDied>> taken;
  // Holds one entry per link, so a recipient linked several times shows up several times until the
  // duplicates are removed below.
  std::vector<AIBinder_DeathRecipient*> recipients;
  recipients.reserve(binder->links.size());
  for (const DeathLink& link : binder->links) {
    recipients.push_back(link.recipient);
    taken.emplace_back(link, link.recipient->on_died);
    unlinked->push_back({link.recipient->on_unlinked, link.cookie});
  }
  binder->links.clear();
  // Each recipient's list is swept once (a binder may hold many thousands
  // of links; taking them one by one from the lists' fronts was quadratic).
  std::sort(recipients.begin(), recipients.end());
  // unique only drops neighbours that are equal, which is why the list is sorted first: A, B, A
  // becomes A, A, B and then A, B.
  recipients.erase(std::unique(recipients.begin(), recipients.end()), recipients.end());
  for (AIBinder_DeathRecipient* recipient : recipients) {
    // Each entry removed stood for one weak reference on the binder, so the count says how many to
    // give back.
    const size_t removed = std::erase_if(
        recipient->links,
        [binder](const std::pair<RemoteBinder*, void*>& l) { return l.first == binder; });
    // None can be the last reference: the caller holds the binder.
    for (size_t i = 0; i < removed; ++i) binder->DecWeak();
  }
  return taken;
}

}  // namespace

// One lock for the link lists of all remote binders and recipients. A link joins two objects, and
// a single lock lets both lists change together with no lock order to keep. Callbacks run after it
// is released, so they may link or unlink themselves.
std::mutex& DeathMutex() {
  static std::mutex mutex;
  return mutex;
}

// The caller must hold a reference to the binder, and the binder must already be marked dead:
// AIBinder_linkToDeath checks that mark under the same lock, so no link can be added after this
// sweep and miss its notification.
void SendDeathNotifications(RemoteBinder* binder) {
  std::vector<std::pair<DeathLink, AIBinder_DeathRecipient_onBinderDied>> taken;
  std::vector<Unlinked> unlinked;
  {
    std::lock_guard lock(DeathMutex());
    taken = TakeLinksLocked(binder, &unlinked);
  }
  // All death callbacks run before the first unlink callback, since an unlink callback is the
  // usual place to free the cookie that the death callback still needs.
  for (auto& [link, on_died] : taken) {
    if (on_died != nullptr) on_died(link.cookie);
  }
  for (const Unlinked& u : unlinked) {
    if (u.on_unlinked != nullptr) u.on_unlinked(u.cookie);
  }
}

// Applies to the calling thread only, and stays until ClearCallingIdentity is called on that same
// thread.
void SetCallingIdentity(pid_t pid, uid_t uid) { t_calling = {true, pid, uid}; }
void ClearCallingIdentity() { t_calling = {}; }

void SetTransactionObserver(TransactionObserver observer) {
  std::lock_guard lock(ObserverMutex());
  Observer() = std::move(observer);
}

// Runs once the last strong reference is gone, while DecStrong still holds a weak one, so the
// members can still be used here. The class's on_destroy gets the user data that its on_create
// returned.
void LocalBinder::OnLastStrongRef() {
  const AIBinder_Class* cls = clazz.load();
  if (cls != nullptr && cls->on_destroy != nullptr) cls->on_destroy(user_data);
  AIBinder* ext = nullptr;
  {
    std::lock_guard lock(extension_mutex);
    ext = std::exchange(extension, nullptr);
  }
  // Released outside the extension lock, because dropping the last reference runs the extension's
  // own on_destroy, which is foreign code.
  if (ext != nullptr) AIBinder_decStrong(ext);
}

// The proxy is being given up, not reported dead, so recipients hear only that they were unlinked.
// The death callbacks gathered in 'taken' are left uncalled.
void RemoteBinder::OnLastStrongRef() {
  transport::ProxyDestroyed(this);
  std::vector<std::pair<DeathLink, AIBinder_DeathRecipient_onBinderDied>> taken;
  std::vector<Unlinked> unlinked;
  {
    std::lock_guard lock(DeathMutex());
    taken = TakeLinksLocked(this, &unlinked);
  }
  for (const Unlinked& u : unlinked) {
    if (u.on_unlinked != nullptr) u.on_unlinked(u.cookie);
  }
}

namespace {

// Transactions the process's binders refused for their parcel or code, by
// kind.
struct RefusalKinds {
  std::mutex mutex;
  std::vector<RefusedTransactionKind> kinds;
  uint32_t total = 0;
};
RefusalKinds& Refusals() {
  static RefusalKinds* refusals = new RefusalKinds;  // outlives every binder thread
  return *refusals;
}

// Everything a handler answers other than OK and a dead implementation is
// about the parcel or the code it was sent.
bool IsRefusal(binder_status_t status) {
  return status != STATUS_OK && status != STATUS_DEAD_OBJECT;
}

// Adds a refusal to the total and to its kind, which is the descriptor, method and status
// together. Only the first of each kind prints a line, so a caller that repeats a bad transaction
// can't flood the log.
void CountRefusal(LocalBinder* binder, transaction_code_t code, binder_status_t status) {
  AIBinder_Class* cls = const_cast<AIBinder_Class*>(binder->clazz.load());
  std::string descriptor = cls != nullptr ? cls->descriptor : "an unnamed binder";
  std::string method;
  // The number is left out on purpose: with one kind per code, a sender trying many codes would
  // fill the table by itself.
  if (status == STATUS_UNKNOWN_TRANSACTION) {
    method = "unknown code";
  } else if (const char* name =
                 cls != nullptr ? AIBinder_Class_getFunctionName(cls, code) : nullptr;
             name != nullptr) {
    method = name;
  } else {
    method = "code " + std::to_string(code);
  }
  RefusalKinds& refusals = Refusals();
  std::lock_guard lock(refusals.mutex);
  ++refusals.total;
  auto same = [&](const RefusedTransactionKind& kind) {
    return kind.descriptor == descriptor && kind.method == method && kind.status == status;
  };
  auto found = std::find_if(refusals.kinds.begin(), refusals.kinds.end(), same);
  // A kind that is already listed keeps its own count even when the table is full; only new ones
  // are merged. The 33rd distinct kind becomes "(other kinds)" with status 0, and the second
  // search finds that entry if an earlier refusal has made it.
  if (found == refusals.kinds.end() && refusals.kinds.size() >= kMaxRefusalKinds) {
    descriptor = "(other kinds)";
    method.clear();
    status = 0;
    found = std::find_if(refusals.kinds.begin(), refusals.kinds.end(), same);
  }
  if (found != refusals.kinds.end()) {
    ++found->count;
    return;
  }
  // The list can reach kMaxRefusalKinds + 1 entries, here 33: 32 separate kinds and the merged
  // one.
  refusals.kinds.push_back({descriptor, method, status, 1});
  if (descriptor == "(other kinds)") {
    std::fprintf(stderr,
                 "binder: refused a transaction of a kind past the first %zu; such refusals are "
                 "counted together from now on\n",
                 kMaxRefusalKinds);
  } else {
    std::fprintf(stderr,
                 "binder: refused %s of %s (%s %d): its parcel does not read; refusals of this "
                 "kind are counted from now on\n",
                 method.c_str(), descriptor.c_str(), StatusName(status), static_cast<int>(status));
  }
}

binder_status_t DispatchTransaction(LocalBinder* binder, transaction_code_t code, const AParcel* in,
                                    AParcel* out);

}  // namespace

uint32_t RefusedTransactionCount() {
  RefusalKinds& refusals = Refusals();
  std::lock_guard lock(refusals.mutex);
  return refusals.total;
}

// Returns a copy, so the caller can go through it without holding the lock.
std::vector<RefusedTransactionKind> RefusedTransactions() {
  RefusalKinds& refusals = Refusals();
  std::lock_guard lock(refusals.mutex);
  return refusals.kinds;
}

// A line reads like "    IFoo bar STATUS_BAD_VALUE (-22): 3". The merged kind has no method and
// status 0, so it shrinks to "    (other kinds): 5".
std::string RefusedTransactionsText() {
  const std::vector<RefusedTransactionKind> kinds = RefusedTransactions();
  std::string text = "  Binder transactions: " + std::to_string(RefusedTransactionCount()) + "\n";
  for (const RefusedTransactionKind& kind : kinds) {
    text += "    " + kind.descriptor + (kind.method.empty() ? "" : " " + kind.method);
    if (kind.status != 0) {
      text += std::string(" ") + StatusName(kind.status) + " (" + std::to_string(kind.status) + ")";
    }
    text += ": " + std::to_string(kind.count) + "\n";
  }
  return text;
}

// The result is a string literal, never to be freed. A value not listed gives the plain word
// "status", so a log line still reads well with the number after it.
const char* StatusName(int32_t status) {
  switch (status) {
    case STATUS_OK:
      return "STATUS_OK";
    case STATUS_UNKNOWN_ERROR:
      return "STATUS_UNKNOWN_ERROR";
    case STATUS_NO_MEMORY:
      return "STATUS_NO_MEMORY";
    case STATUS_INVALID_OPERATION:
      return "STATUS_INVALID_OPERATION";
    case STATUS_BAD_VALUE:
      return "STATUS_BAD_VALUE";
    case STATUS_BAD_TYPE:
      return "STATUS_BAD_TYPE";
    case STATUS_NAME_NOT_FOUND:
      return "STATUS_NAME_NOT_FOUND";
    case STATUS_PERMISSION_DENIED:
      return "STATUS_PERMISSION_DENIED";
    case STATUS_NO_INIT:
      return "STATUS_NO_INIT";
    case STATUS_ALREADY_EXISTS:
      return "STATUS_ALREADY_EXISTS";
    case STATUS_DEAD_OBJECT:
      return "STATUS_DEAD_OBJECT";
    case STATUS_FAILED_TRANSACTION:
      return "STATUS_FAILED_TRANSACTION";
    case STATUS_BAD_INDEX:
      return "STATUS_BAD_INDEX";
    case STATUS_NOT_ENOUGH_DATA:
      return "STATUS_NOT_ENOUGH_DATA";
    case STATUS_WOULD_BLOCK:
      return "STATUS_WOULD_BLOCK";
    case STATUS_TIMED_OUT:
      return "STATUS_TIMED_OUT";
    case STATUS_UNKNOWN_TRANSACTION:
      return "STATUS_UNKNOWN_TRANSACTION";
    case STATUS_FDS_NOT_ALLOWED:
      return "STATUS_FDS_NOT_ALLOWED";
    case STATUS_UNEXPECTED_NULL:
      return "STATUS_UNEXPECTED_NULL";
    default:
      return "status";
  }
}

// Wraps the real dispatch so that refusals are counted in one place, whichever return produced
// them.
binder_status_t Dispatch(LocalBinder* binder, transaction_code_t code, const AParcel* in,
                         AParcel* out) {
  const binder_status_t status = DispatchTransaction(binder, code, in, out);
  if (IsRefusal(status)) CountRefusal(binder, code, status);
  return status;
}

namespace {

// Answers the built-in codes itself and passes the rest to the class's handler. The built-in ones
// come before the interface check, so they work on a binder without a class and need no interface
// token.
binder_status_t DispatchTransaction(LocalBinder* binder, transaction_code_t code, const AParcel* in,
                                    AParcel* out) {
  switch (code) {
    case kPingTransaction:
      return STATUS_OK;
    case kExtensionTransaction: {
      AIBinder* ext = nullptr;
      binder_status_t status = AIBinder_getExtension(binder, &ext);
      if (status != STATUS_OK) return status;
      status = AParcel_writeStrongBinder(out, ext);
      // AIBinder_getExtension handed over a strong reference, which is given back once the reply
      // has been written.
      if (ext != nullptr) AIBinder_decStrong(ext);
      return status;
    }
    // Reads what AIBinder_dump writes for a remote binder: the descriptor, the argument count,
    // then each string. The two must keep the same order.
    case kDumpTransaction: {
      int fd = -1;
      int32_t count = 0;
      binder_status_t status = AParcel_readParcelFileDescriptor(in, &fd);
      if (status == STATUS_OK) status = AParcel_readInt32(in, &count);
      std::vector<std::string> args;
      // The status is part of the loop condition, so the first failed read ends the loop whatever
      // count the sender gave. A negative count reads no arguments.
      for (int32_t i = 0; status == STATUS_OK && i < count; ++i) {
        std::string arg;
        status = AParcel_readString(in, &arg, [](void* data, int32_t length, char** buffer) {
          if (length <= 0) return false;
          auto* s = static_cast<std::string*>(data);
          // The length includes the terminator, while std::string keeps its own: "abc" arrives as
          // 4, the string is sized to 3, and the fourth byte lands on the string's terminator. An
          // empty string arrives as 1.
          s->resize(static_cast<size_t>(length) - 1);
          *buffer = s->data();
          return true;
        });
        args.push_back(std::move(arg));
      }
      if (status == STATUS_OK) {
        std::vector<const char*> argv;
        // The pointers lead into the strings of 'args', which must not change or go away until the
        // dump returns.
        for (const std::string& a : args) argv.push_back(a.c_str());
        status = AIBinder_dump(binder, fd, argv.data(), static_cast<uint32_t>(argv.size()));
      }
      // The descriptor read from the parcel belongs to this function, so it is closed on success
      // and on failure alike; -1 means none was read.
      if (fd >= 0) ::close(fd);
      return status;
    }
    default:
      break;
  }
  // Codes outside the range for interface methods are refused before the class is looked at.
  if (code < FIRST_CALL_TRANSACTION || code > LAST_CALL_TRANSACTION) {
    return STATUS_UNKNOWN_TRANSACTION;
  }
  const AIBinder_Class* cls = binder->clazz.load();
  // A transaction for another interface never reaches the handler.
  if (cls == nullptr || !CheckInterfaceToken(in, cls->descriptor)) return STATUS_BAD_TYPE;
  return cls->on_transact(binder, code, in, out);
}

}  // namespace
}  // namespace vek::binder_ndk

using namespace vek::binder_ndk;

// The strong references together hold one weak reference, dropped here after the cleanup. The
// object's memory therefore outlasts OnLastStrongRef, and stays longer if other weak references
// remain.
void AIBinder::DecStrong() {
  if (strong.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    OnLastStrongRef();
    DecWeak();
  }
}

// Takes a strong reference only while one still exists. A count that has reached 0 is never raised
// again, because OnLastStrongRef may already be running. When another thread changes the count
// first, the exchange fails, reloads it and the loop tests the new value.
bool AIBinder::TryIncStrong() {
  int32_t count = strong.load(std::memory_order_relaxed);
  while (count > 0) {
    if (strong.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel)) return true;
  }
  return false;
}

extern "C" {

// All arguments are required; a null one gives a null class. Each call makes a separate class,
// even for a descriptor used before, and classes are compared by address.
AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                      AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact) {
  if (interfaceDescriptor == nullptr || onCreate == nullptr || onDestroy == nullptr ||
      onTransact == nullptr) {
    return nullptr;
  }
  // A class lives as long as the process, as the platform's do: binders of
  // it may outlive whoever defined it. The list keeps every one reachable.
  static std::mutex classes_mutex;
  static std::vector<std::unique_ptr<AIBinder_Class>>* classes =
      new std::vector<std::unique_ptr<AIBinder_Class>>();
  auto clazz = std::make_unique<AIBinder_Class>();
  clazz->descriptor = interfaceDescriptor;
  clazz->on_create = onCreate;
  clazz->on_destroy = onDestroy;
  clazz->on_transact = onTransact;
  std::lock_guard lock(classes_mutex);
  classes->push_back(std::move(clazz));
  return classes->back().get();
}

void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump) {
  clazz->on_dump = onDump;
}

void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand) {
  clazz->handle_shell_command = handleShellCommand;
}

void AIBinder_Class_setTransactionCodeToFunctionNameMap(AIBinder_Class* clazz,
                                                        const char** functionNames,
                                                        size_t functionCount) {
  // Only the pointer is stored, so the array and its names must stay valid as long as the class,
  // which is the life of the process.
  clazz->function_names = functionNames;
  clazz->function_count = functionCount;
}

const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz) {
  return clazz->descriptor.c_str();
}

const char* AIBinder_Class_getFunctionName(AIBinder_Class* clazz, transaction_code_t code) {
  // The lower bound is tested first because the subtraction is unsigned and would wrap for a
  // smaller code. With 3 names, the codes from FIRST_CALL_TRANSACTION to FIRST_CALL_TRANSACTION +
  // 2 have one.
  if (code < FIRST_CALL_TRANSACTION || code - FIRST_CALL_TRANSACTION >= clazz->function_count) {
    return nullptr;
  }
  return clazz->function_names[code - FIRST_CALL_TRANSACTION];
}

AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args) {
  if (clazz == nullptr) return nullptr;
  void* user_data = clazz->on_create(args);
  return new LocalBinder(clazz, user_data);
}

bool AIBinder_isRemote(const AIBinder* binder) { return binder != nullptr && binder->remote; }

// A local binder counts as alive for as long as it exists; a remote one until its proxy is marked
// dead.
bool AIBinder_isAlive(const AIBinder* binder) {
  if (binder == nullptr) return false;
  return !binder->remote || !static_cast<const RemoteBinder*>(binder)->dead;
}

binder_status_t AIBinder_ping(AIBinder* binder) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!binder->remote) return STATUS_OK;
  AParcel in;
  AParcel* out = nullptr;
  binder_status_t status =
      transport::Transact(static_cast<RemoteBinder*>(binder), kPingTransaction, &in, &out, 0);
  AParcel_delete(out);
  return status;
}

// A local binder is dumped by a direct call, and one whose class has no dump handler succeeds
// without output. For a remote one the arguments are packed into a parcel that the other side
// unpacks in DispatchTransaction.
binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!binder->remote) {
    const AIBinder_Class* cls = binder->clazz.load();
    if (cls == nullptr || cls->on_dump == nullptr) return STATUS_OK;
    return cls->on_dump(binder, fd, args, numArgs);
  }
  AParcel in;
  binder_status_t status = AParcel_writeParcelFileDescriptor(&in, fd);
  if (status == STATUS_OK) status = AParcel_writeInt32(&in, static_cast<int32_t>(numArgs));
  for (uint32_t i = 0; status == STATUS_OK && i < numArgs; ++i) {
    status = AParcel_writeString(&in, args[i], static_cast<int32_t>(std::strlen(args[i])));
  }
  if (status != STATUS_OK) return status;
  // Writing left the position at the end, so it is moved back for the reader to start at the first
  // value.
  in.pos = 0;
  AParcel* out = nullptr;
  status = transport::Transact(static_cast<RemoteBinder*>(binder), kDumpTransaction, &in, &out, 0);
  AParcel_delete(out);
  return status;
}

// Gives a proxy the class that callers will use it with. A local binder has its class from
// creation, so for it this only confirms that exact class; another class with the same descriptor
// is turned down.
bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz) {
  if (binder == nullptr || clazz == nullptr) return false;
  const AIBinder_Class* current = binder->clazz.load();
  if (current == clazz) return true;
  if (!binder->remote || current != nullptr) return false;
  if (static_cast<RemoteBinder*>(binder)->descriptor != clazz->descriptor) return false;
  const AIBinder_Class* expected = nullptr;
  // Two threads may get here together. The loser's exchange puts the winner's class in 'expected',
  // so it still succeeds if both asked for the same class.
  return binder->clazz.compare_exchange_strong(expected, clazz) || expected == clazz;
}

const AIBinder_Class* AIBinder_getClass(AIBinder* binder) {
  return binder == nullptr ? nullptr : binder->clazz.load();
}

// Null for a remote binder, whose user data lives in the process that implements it.
void* AIBinder_getUserData(AIBinder* binder) {
  if (binder == nullptr || binder->remote) return nullptr;
  return static_cast<LocalBinder*>(binder)->user_data;
}

void AIBinder_incStrong(AIBinder* binder) {
  if (binder != nullptr) binder->IncStrong();
}

void AIBinder_decStrong(AIBinder* binder) {
  if (binder != nullptr) binder->DecStrong();
}

int32_t AIBinder_debugGetRefCount(AIBinder* binder) {
  return binder == nullptr ? -1 : binder->strong.load();
}

AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder) {
  if (binder == nullptr) return nullptr;
  binder->IncWeak();
  return new AIBinder_Weak{binder};
}

void AIBinder_Weak_delete(AIBinder_Weak* weakBinder) {
  if (weakBinder == nullptr) return;
  weakBinder->binder->DecWeak();
  delete weakBinder;
}

// On success the caller owns a new strong reference and must release it with AIBinder_decStrong;
// null means the last strong one is already gone.
AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder) {
  if (weakBinder == nullptr) return nullptr;
  return weakBinder->binder->TryIncStrong() ? weakBinder->binder : nullptr;
}

// Starts a call: the parcel is tied to this binder and begins with the interface token that the
// receiving side checks. A binder without a class has no descriptor to write, so a proxy needs
// AIBinder_associateClass first.
binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in) {
  if (binder == nullptr || in == nullptr) return STATUS_UNEXPECTED_NULL;
  const AIBinder_Class* cls = binder->clazz.load();
  if (cls == nullptr) return STATUS_INVALID_OPERATION;
  auto parcel = std::make_unique<AParcel>();
  AIBinder_incStrong(binder);
  parcel->target = binder;
  binder_status_t status = WriteInterfaceToken(parcel.get(), cls->descriptor);
  if (status != STATUS_OK) return status;
  *in = parcel.release();
  return STATUS_OK;
}

binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags) {
  if (in == nullptr) return STATUS_UNEXPECTED_NULL;
  // The parcel is taken over before any other argument is checked, so it is freed on every return
  // and the caller's pointer is null even when the call fails.
  std::unique_ptr<AParcel> parcel(*in);
  *in = nullptr;
  if (binder == nullptr || parcel == nullptr || out == nullptr) return STATUS_UNEXPECTED_NULL;
  *out = nullptr;
  // A parcel goes only to the binder it was prepared for, since its token names that binder's
  // interface.
  if (parcel->target != binder) return STATUS_BAD_VALUE;
  if ((flags & ~kKnownFlags) != 0) return STATUS_BAD_VALUE;
  {
    TransactionObserver observer;
    {
      std::lock_guard lock(ObserverMutex());
      // A copy is called after the lock is released, so the observer may replace itself or start
      // another transaction without a deadlock.
      observer = Observer();
    }
    if (observer) observer(binder, code, flags);
  }
  parcel->pos = 0;
  if (binder->remote) {
    return transport::Transact(static_cast<RemoteBinder*>(binder), code, parcel.get(), out, flags);
  }
  // A local binder's handler runs right here on the calling thread, also for a one-way call, and
  // returns before this function does.
  auto reply = std::make_unique<AParcel>();
  binder_status_t status =
      Dispatch(static_cast<LocalBinder*>(binder), code, parcel.get(), reply.get());
  if ((flags & FLAG_ONEWAY) != 0) {
    // The caller of a one-way transaction never sees the handler's result.
    reply = std::make_unique<AParcel>();
    status = STATUS_OK;
  }
  if (status != STATUS_OK) return status;
  reply->pos = 0;
  *out = reply.release();
  return STATUS_OK;
}

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onDied) {
  if (onDied == nullptr) return nullptr;
  auto* recipient = new AIBinder_DeathRecipient();
  recipient->on_died = onDied;
  return recipient;
}

void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked) {
  std::lock_guard lock(DeathMutex());
  recipient->on_unlinked = onUnlinked;
}

void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient) {
  if (recipient == nullptr) return;
  // Links and callback are moved out under the lock, so the recipient can be deleted before the
  // callbacks run.
  std::vector<std::pair<RemoteBinder*, void*>> links;
  AIBinder_DeathRecipient_onBinderUnlinked on_unlinked;
  {
    std::lock_guard lock(DeathMutex());
    links = std::move(recipient->links);
    recipient->links.clear();
    on_unlinked = recipient->on_unlinked;
    // Each binder's list is swept once, whatever the number of links.
    std::vector<RemoteBinder*> binders;
    binders.reserve(links.size());
    for (const auto& link : links) binders.push_back(link.first);
    std::sort(binders.begin(), binders.end());
    binders.erase(std::unique(binders.begin(), binders.end()), binders.end());
    for (RemoteBinder* binder : binders) {
      std::erase_if(binder->links,
                    [recipient](const DeathLink& l) { return l.recipient == recipient; });
    }
  }
  delete recipient;
  for (auto& [binder, cookie] : links) {
    if (on_unlinked != nullptr) on_unlinked(cookie);
    // Each link held its own weak reference, so it is dropped per link and not per binder. This
    // may free the binder, which is why it comes last.
    binder->DecWeak();
  }
}

binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!binder->remote) return STATUS_INVALID_OPERATION;
  auto* remote = static_cast<RemoteBinder*>(binder);
  // Checked under the lock that the death's notifications take the links
  // under: the death either finds this link or is seen here.
  std::lock_guard lock(DeathMutex());
  if (remote->dead) return STATUS_DEAD_OBJECT;
  // Repeats are not filtered: linking the same recipient and cookie twice makes two links, so the
  // death is reported twice and each needs its own unlink.
  remote->links.push_back({recipient, cookie});
  recipient->links.emplace_back(remote, cookie);
  // The recipient's list points at the proxy, so the link keeps the proxy's memory; it doesn't
  // keep the proxy in use.
  remote->IncWeak();
  return STATUS_OK;
}

binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie) {
  if (binder == nullptr || recipient == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!binder->remote) return STATUS_INVALID_OPERATION;
  auto* remote = static_cast<RemoteBinder*>(binder);
  AIBinder_DeathRecipient_onBinderUnlinked on_unlinked;
  {
    std::lock_guard lock(DeathMutex());
    // Both recipient and cookie must match, and only the first such link is removed. After the
    // death the links have been taken away, so the answer is STATUS_NAME_NOT_FOUND.
    auto it = std::find_if(remote->links.begin(), remote->links.end(), [&](const DeathLink& l) {
      return l.recipient == recipient && l.cookie == cookie;
    });
    if (it == remote->links.end()) return STATUS_NAME_NOT_FOUND;
    remote->links.erase(it);
    auto& links = recipient->links;
    auto rit = std::find(links.begin(), links.end(), std::make_pair(remote, cookie));
    if (rit != links.end()) links.erase(rit);
    on_unlinked = recipient->on_unlinked;
  }
  remote->DecWeak();
  if (on_unlinked != nullptr) on_unlinked(cookie);
  return STATUS_OK;
}

// Outside an incoming transaction this is the process's own user id, so a check made on a direct
// local call sees the process itself.
uid_t AIBinder_getCallingUid(void) { return t_calling.set ? t_calling.uid : ::getuid(); }

pid_t AIBinder_getCallingPid(void) { return t_calling.set ? t_calling.pid : ::getpid(); }

binder_status_t AIBinder_setExtension(AIBinder* binder, AIBinder* ext) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  if (binder->remote) return STATUS_INVALID_OPERATION;
  auto* local = static_cast<LocalBinder*>(binder);
  // The new reference is taken before the old one is dropped, so setting the same extension again
  // can't destroy it in between. A null 'ext' just removes the current one.
  AIBinder_incStrong(ext);
  AIBinder* old = nullptr;
  {
    std::lock_guard lock(local->extension_mutex);
    old = std::exchange(local->extension, ext);
  }
  // Dropped after the lock is released, since this may destroy the old extension and run its
  // class's code.
  AIBinder_decStrong(old);
  return STATUS_OK;
}

// On success the caller owns a strong reference to the result, which is null when a local binder
// has no extension.
binder_status_t AIBinder_getExtension(AIBinder* binder, AIBinder** outExt) {
  if (binder == nullptr || outExt == nullptr) return STATUS_UNEXPECTED_NULL;
  if (!binder->remote) {
    auto* local = static_cast<LocalBinder*>(binder);
    std::lock_guard lock(local->extension_mutex);
    *outExt = local->extension;
    // Taken while the lock is held; otherwise another thread could replace the extension and drop
    // its last reference before this one is counted.
    AIBinder_incStrong(*outExt);
    return STATUS_OK;
  }
  AParcel in;
  AParcel* out = nullptr;
  binder_status_t status =
      transport::Transact(static_cast<RemoteBinder*>(binder), kExtensionTransaction, &in, &out, 0);
  if (status == STATUS_OK) status = AParcel_readStrongBinder(out, outExt);
  AParcel_delete(out);
  return status;
}

void AIBinder_setInheritRt(AIBinder* binder, bool inheritRt) {
  if (binder != nullptr && !binder->remote) {
    static_cast<LocalBinder*>(binder)->inherit_rt = inheritRt;
  }
}

bool AIBinder_getInheritRt(const AIBinder* binder) {
  return binder != nullptr && !binder->remote &&
         static_cast<const LocalBinder*>(binder)->inherit_rt.load();
}

// Like the other two markers, this changes local binders only and ignores a remote one, whose
// level is set by the process that owns it. Marks don't add up: the last one set replaces the
// others.
void AIBinder_markVintfStability(AIBinder* binder) {
  if (binder != nullptr && !binder->remote) {
    static_cast<LocalBinder*>(binder)->stability = BINDER_STABILITY_VINTF;
  }
}

void AIBinder_markVendorStability(AIBinder* binder) {
  if (binder != nullptr && !binder->remote) {
    static_cast<LocalBinder*>(binder)->stability = BINDER_STABILITY_VENDOR;
  }
}

void AIBinder_markSystemStability(AIBinder* binder) {
  if (binder != nullptr && !binder->remote) {
    static_cast<LocalBinder*>(binder)->stability = BINDER_STABILITY_SYSTEM;
  }
}

}  // extern "C"
