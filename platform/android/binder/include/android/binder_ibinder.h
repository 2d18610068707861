#pragma once

// Binder objects, their classes and transactions.
//
// A local binder (AIBinder_new) belongs to this process; a remote binder
// stands for an object of another process, reached over the socket
// transport. Transactions on a local binder run at once on the calling
// thread, one-way ones included; on a remote binder a two-way transaction
// waits for the reply and a one-way transaction returns once it is sent.

#include <stdint.h>
#include <sys/types.h>

#include <android/binder_parcel.h>
#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t transaction_code_t;
typedef uint32_t binder_flags_t;

enum {
  FIRST_CALL_TRANSACTION = 0x00000001,
  LAST_CALL_TRANSACTION = 0x00ffffff,
};

enum {
  FLAG_ONEWAY = 0x01,
  FLAG_CLEAR_BUF = 0x20,
  // The transaction stays inside this partition (the stability check of the
  // binder then allows every stability level).
  FLAG_PRIVATE_LOCAL = 0x10000000,
};

struct AIBinder_Class;
typedef struct AIBinder_Class AIBinder_Class;

struct AIBinder_Weak;
typedef struct AIBinder_Weak AIBinder_Weak;

struct AIBinder_DeathRecipient;
typedef struct AIBinder_DeathRecipient AIBinder_DeathRecipient;

typedef void* (*AIBinder_Class_onCreate)(void* args);
typedef void (*AIBinder_Class_onDestroy)(void* userData);
typedef binder_status_t (*AIBinder_Class_onTransact)(AIBinder* binder, transaction_code_t code,
                                                     const AParcel* in, AParcel* out);
typedef binder_status_t (*AIBinder_onDump)(AIBinder* binder, int fd, const char** args,
                                           uint32_t numArgs);
typedef binder_status_t (*AIBinder_handleShellCommand)(AIBinder* binder, int in, int out, int err,
                                                       const char** argv, uint32_t argc);

// Classes are never freed. Returns NULL when an argument is missing.
AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                      AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact);
void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump);
void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand);
// Method names by transaction code (code 1 first); the array must outlive
// the class.
void AIBinder_Class_setTransactionCodeToFunctionNameMap(AIBinder_Class* clazz,
                                                        const char** functionNames,
                                                        size_t functionCount);
const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz);
// The method name of a code, or NULL when the class has none for it.
const char* AIBinder_Class_getFunctionName(AIBinder_Class* clazz, transaction_code_t code);

// A new local binder with one strong reference; onCreate(args) gives its
// user data.
AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args);
bool AIBinder_isRemote(const AIBinder* binder);
// Whether the local binder's calls inherit the caller's real-time priority
// (true at creation); recorded on the host, whose threads have none.
void AIBinder_setInheritRt(AIBinder* binder, bool inheritRt);
bool AIBinder_getInheritRt(const AIBinder* binder);
bool AIBinder_isAlive(const AIBinder* binder);
binder_status_t AIBinder_ping(AIBinder* binder);
binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs);

// Ties a binder to a class: a local binder only to its own class, a remote
// binder to a class whose descriptor equals the remote object's.
bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz);
const AIBinder_Class* AIBinder_getClass(AIBinder* binder);
void* AIBinder_getUserData(AIBinder* binder);

void AIBinder_incStrong(AIBinder* binder);
void AIBinder_decStrong(AIBinder* binder);
int32_t AIBinder_debugGetRefCount(AIBinder* binder);

AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder);
void AIBinder_Weak_delete(AIBinder_Weak* weakBinder);
// A strong reference, or NULL once the binder is gone.
AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder);

// The parcel for a transaction on 'binder', with the interface token of its
// class written first.
binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in);
// Consumes *in (always) and, on success, gives the reply in *out.
binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags);

typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);
typedef void (*AIBinder_DeathRecipient_onBinderUnlinked)(void* cookie);
AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onDied);
void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);
// Unlinks every link of the recipient (their onUnlinked runs) and frees it.
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);
// Only remote binders die: a local one gives STATUS_INVALID_OPERATION, a
// dead one STATUS_DEAD_OBJECT.
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie);
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie);

// Who made the transaction being handled on this thread (this process when
// none is).
uid_t AIBinder_getCallingUid(void);
pid_t AIBinder_getCallingPid(void);

// Interface extensions: a local binder carries another binder beside its
// interface; a client fetches it (for a remote binder, by a transaction).
binder_status_t AIBinder_setExtension(AIBinder* binder, AIBinder* ext);
binder_status_t AIBinder_getExtension(AIBinder* binder, AIBinder** outExt);

#ifdef __cplusplus
}
#endif
