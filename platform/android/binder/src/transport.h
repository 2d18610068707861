#pragma once

// The socket transport between processes (one Unix stream connection per
// pair of processes) and the process's Binder thread pool.

#include <string>

#include "internal.h"

namespace vek::binder_ndk::transport {

// A transaction on an object of another process. Two-way: waits for the
// reply (*out, positioned at 0). One-way: returns once sent.
binder_status_t Transact(RemoteBinder* binder, transaction_code_t code, const AParcel* in,
                         AParcel** out, binder_flags_t flags);
// A proxy lost its last strong reference.
void ProxyDestroyed(RemoteBinder* binder);

void StartThreadPool();
bool SetMaxThreadCount(uint32_t count);
bool IsThreadPoolStarted();
[[noreturn]] void JoinThreadPool();

// Publishes a local binder under a service name for other processes (once
// the pool runs). False when this process cannot be reached.
bool PublishService(const std::string& name, LocalBinder* binder);
// A proxy for a service that another process published (strong), or null.
AIBinder* LookupService(const std::string& name);
// The host folder that holds the published services ("" when it cannot be
// made).
std::string ServicesDir();
// Whether 'name' can be a service name.
bool ValidServiceName(const std::string& name);

}  // namespace vek::binder_ndk::transport

namespace vek::binder_ndk {
// Local services, for publishing when the pool starts: (name, strong binder).
std::vector<std::pair<std::string, AIBinder*>> TakeLocalServicesSnapshot();
}  // namespace vek::binder_ndk
