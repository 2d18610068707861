#pragma once

// Funnels the deferred work of every MCU data link (reads, writes, closes)
// onto one thread. A link asks for work from any thread; the worker's owner
// turns the request into a call on its own thread. Each request is a flag
// on the client, so a request made twice before it runs runs once and is
// handed to the owner once: a client has at most one read, one write and one
// close on the way, however often a peer makes it ask. A close drops the
// reads and writes still pending.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "pw_span/span.h"
#include "pw_sync/mutex.h"

namespace vek::shared::data_link {

class McuPellakDataLinkWorker {
 public:
  class Client {
   public:
    explicit Client(McuPellakDataLinkWorker& worker) : worker_(worker) {}
    virtual ~Client() = default;

    McuPellakDataLinkWorker& worker() { return worker_; }
    uint8_t worker_id() const { return id_.load(); }

   protected:
    // Run on the worker's thread.
    virtual void DoRead() = 0;
    virtual void DoWrite() = 0;
    virtual void DoClose() = 0;

   private:
    friend class McuPellakDataLinkWorker;
    McuPellakDataLinkWorker& worker_;
    std::atomic<uint8_t> id_{0};
    std::atomic<bool> registered_{false};
    std::atomic<bool> close_pending_{false};
    std::atomic<bool> read_pending_{false};
    std::atomic<bool> write_pending_{false};
  };

  // `slots` bounds the clients registered at once.
  explicit McuPellakDataLinkWorker(pw::span<Client*> slots);
  virtual ~McuPellakDataLinkWorker() = default;
  McuPellakDataLinkWorker(const McuPellakDataLinkWorker&) = delete;
  McuPellakDataLinkWorker& operator=(const McuPellakDataLinkWorker&) = delete;

  // Takes a free slot and gives the client the next identifier that no
  // other registered client holds; no free slot is fatal.
  void Register(Client& client);
  void Deregister(Client& client);

  // Any thread. Ignored for a client not registered with this worker.
  void ScheduleRead(Client& client);
  void ScheduleWrite(Client& client);
  void ScheduleClose(Client& client);

  // The worker's thread: runs the request of the client with `id`, if it is
  // still pending. An unknown id does nothing.
  void Read(uint8_t id);
  void Write(uint8_t id);
  void Close(uint8_t id);

 protected:
  // Arrange for Read/Write/Close(id) to run on the worker's thread.
  virtual void DoScheduleRead(uint8_t id) = 0;
  virtual void DoScheduleWrite(uint8_t id) = 0;
  virtual void DoScheduleClose(uint8_t id) = 0;

 private:
  bool IsRegisteredHere(const Client& client) const {
    return &client.worker_ == this && client.registered_.load();
  }
  Client* Find(uint8_t id);
  uint8_t TakeFreeIdLocked();

  pw::sync::Mutex mutex_;
  pw::span<Client*> slots_;
  uint8_t next_id_ = 0;
};

}  // namespace vek::shared::data_link
