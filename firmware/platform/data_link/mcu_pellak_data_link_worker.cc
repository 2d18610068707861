#include "vek/data_link/mcu_pellak_data_link_worker.h"

#include <mutex>

#include "pw_assert/check.h"

namespace vek::shared::data_link {

McuPellakDataLinkWorker::McuPellakDataLinkWorker(pw::span<Client*> slots) : slots_(slots) {
  for (Client*& slot : slots_) slot = nullptr;
}

void McuPellakDataLinkWorker::Register(Client& client) {
  std::lock_guard lock(mutex_);
  for (Client*& slot : slots_) {
    if (slot == nullptr) {
      slot = &client;
      client.close_pending_ = false;
      client.read_pending_ = false;
      client.write_pending_ = false;
      client.id_ = TakeFreeIdLocked();
      client.registered_ = true;
      return;
    }
  }
  PW_CRASH("Data Link Worker exceeded capacity");
}

// The running counter wraps after 256 registrations; a link that opens a
// session per use registers that often, so an id still held by another
// registered client is skipped. With fewer slots than ids one is always free.
uint8_t McuPellakDataLinkWorker::TakeFreeIdLocked() {
  for (;;) {
    const uint8_t id = next_id_++;
    bool taken = false;
    for (const Client* slot : slots_) {
      if (slot != nullptr && slot->registered_.load() && slot->id_.load() == id) taken = true;
    }
    if (!taken) return id;
  }
}

void McuPellakDataLinkWorker::Deregister(Client& client) {
  std::lock_guard lock(mutex_);
  for (Client*& slot : slots_) {
    if (slot == &client) slot = nullptr;
  }
  client.registered_ = false;
}

// A request already pending has its message on the way: only the request
// that sets the flag posts one, so a client never has more than one message
// of each kind queued, however often the peer makes it ask (a flood of SYNCs
// asks for a write each).
void McuPellakDataLinkWorker::ScheduleRead(Client& client) {
  if (!IsRegisteredHere(client)) return;
  if (!client.read_pending_.exchange(true)) DoScheduleRead(client.id_.load());
}

void McuPellakDataLinkWorker::ScheduleWrite(Client& client) {
  if (!IsRegisteredHere(client)) return;
  if (!client.write_pending_.exchange(true)) DoScheduleWrite(client.id_.load());
}

void McuPellakDataLinkWorker::ScheduleClose(Client& client) {
  if (!IsRegisteredHere(client)) return;
  if (!client.close_pending_.exchange(true)) DoScheduleClose(client.id_.load());
}

McuPellakDataLinkWorker::Client* McuPellakDataLinkWorker::Find(uint8_t id) {
  std::lock_guard lock(mutex_);
  for (Client* slot : slots_) {
    if (slot != nullptr && slot->id_.load() == id) return slot;
  }
  return nullptr;
}

// Clients leave the table only on this thread (in their close), so the
// client found stays valid while its work runs.
void McuPellakDataLinkWorker::Read(uint8_t id) {
  Client* client = Find(id);
  bool expected = true;
  if (client != nullptr && client->read_pending_.compare_exchange_strong(expected, false)) {
    client->DoRead();
  }
}

void McuPellakDataLinkWorker::Write(uint8_t id) {
  Client* client = Find(id);
  bool expected = true;
  if (client != nullptr && client->write_pending_.compare_exchange_strong(expected, false)) {
    client->DoWrite();
  }
}

void McuPellakDataLinkWorker::Close(uint8_t id) {
  Client* client = Find(id);
  bool expected = true;
  if (client != nullptr && client->close_pending_.compare_exchange_strong(expected, false)) {
    client->read_pending_ = false;
    client->write_pending_ = false;
    client->DoClose();
  }
}

}  // namespace vek::shared::data_link
