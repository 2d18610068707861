/*
 * Tracks clients in a caller-supplied slot table and runs their reads, writes and closes on the
 * worker's thread. A Schedule call sets a pending flag on the client and posts only its id; the
 * worker later looks the id up and runs the work if the flag is still set. The mutex guards the
 * table, while the flags are atomics shared between the scheduling and worker threads.
 */
#include "vek/shared/data_link/mcu_pellak_data_link_worker.h"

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
      // Requests left from an earlier registration are dropped before the client is marked
      // registered, and the new id keeps old queued items from matching it.
      client.close_pending_ = false;
      client.read_pending_ = false;
      client.write_pending_ = false;
      client.id_ = next_id_++;
      client.registered_ = true;
      return;
    }
  }
  PW_CRASH("Data Link Worker exceeded capacity");
}

void McuPellakDataLinkWorker::Deregister(Client& client) {
  std::lock_guard lock(mutex_);
  for (Client*& slot : slots_) {
    if (slot == &client) slot = nullptr;
  }
  client.registered_ = false;
}

void McuPellakDataLinkWorker::ScheduleRead(Client& client) {
  if (!IsRegisteredHere(client)) return;
  // The flag must be set before the id is posted, or the worker could run first, find it clear and
  // drop the read.
  client.read_pending_ = true;
  DoScheduleRead(client.id_.load());
}

void McuPellakDataLinkWorker::ScheduleWrite(Client& client) {
  if (!IsRegisteredHere(client)) return;
  client.write_pending_ = true;
  DoScheduleWrite(client.id_.load());
}

void McuPellakDataLinkWorker::ScheduleClose(Client& client) {
  if (!IsRegisteredHere(client)) return;
  client.close_pending_ = true;
  DoScheduleClose(client.id_.load());
}

// Returns null for an id no longer in the table, so work queued before a client left is ignored.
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
  // Taking the flag in one atomic step merges requests: two schedules before the first run give
  // one DoRead, and the second item finds the flag clear.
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
    // Reads and writes already queued find their flags clear and do nothing. The client isn't
    // touched after DoClose.
    client->read_pending_ = false;
    client->write_pending_ = false;
    client->DoClose();
  }
}

}  // namespace vek::shared::data_link
