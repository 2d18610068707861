#pragma once

// The service manager: binders registered under instance names.
//
// A registration is visible in this process at once and, once the process
// runs its thread pool, to every other process under the same path root:
// each registration is a file in "/dev/socket/binder/services" naming the
// owning process, whose socket is "/dev/socket/binder/<pid>".

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

// EX_ILLEGAL_ARGUMENT for a null binder, a remote binder or an empty name;
// EX_TRANSACTION_FAILED, and nothing registered, when the thread pool runs
// and the service cannot be published to other processes.
binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance);
// A service that the platform may start on demand and stop when no client
// holds it. Registered as AServiceManager_addService registers (starting and
// stopping it is the platform's: here it is the program's own supervisor).
// STATUS_UNEXPECTED_NULL for a null binder or name, STATUS_BAD_VALUE for a
// remote binder or an invalid name, STATUS_FAILED_TRANSACTION when it cannot
// be published.
binder_status_t AServiceManager_registerLazyService(AIBinder* binder, const char* instance);
// Whether the device declares the instance: its name is a line of
// "/vendor/etc/vintf/declared_instances" (under the path root), as the
// device's manifest lists the services it promises, or it is registered now.
bool AServiceManager_isDeclared(const char* instance);
// The service, or NULL when it is not registered; does not wait.
AIBinder* AServiceManager_checkService(const char* instance);
// As AServiceManager_checkService.
AIBinder* AServiceManager_getService(const char* instance);
// Waits until the service is registered (here or by another process).
AIBinder* AServiceManager_waitForService(const char* instance);

#ifdef __cplusplus
}
#endif
