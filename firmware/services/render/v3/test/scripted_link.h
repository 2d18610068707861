/*
 * Records link calls in plain counters and hands written bytes to the test as strings. Write
 * raises pending_ under mutex_ and wakes the completer, which takes one count back and reports one
 * result to the client for it. Open has to run first, because Close and the completer both call
 * through client_.
 */
#pragma once

// A data link for tests: lends one transmit buffer at a time, records what
// is written, and completes writes when the test says so or, once started,
// on a completer thread of its own.

#include <array>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pw_multibuf/multibuf.h"
#include "vek/shared/data_link/data_link.h"

namespace vek::mf_services::render::v3 {

class ScriptedLink final : public shared::data_link::DataLink {
 public:
  std::optional<uint32_t> connection_max_transmit_packet_size_bytes() const override {
    return 4096;
  }
  size_t max_receive_packet_size_bytes() const override { return 4096; }
  void Open(Client& client) override {
    client_ = &client;
    ++opens;
  }
  void Close() override {
    ++closes;
    if (disconnect_on_close) client_->HandleConnectionStatus(false);
  }
  std::optional<pw::multibuf::MultiBuf> GetWriteBuffer(size_t size) override {
    // A request for 4096 bytes fits tx_, while 4097 gets nullopt.
    if (refuse_buffers || size > tx_.size()) return std::nullopt;
    std::optional<pw::multibuf::OwnedChunk> chunk = tracker_.GetChunk(size);
    if (!chunk.has_value()) return std::nullopt;
    return pw::multibuf::MultiBuf::FromChunk(std::move(*chunk));
  }
  pw::Status Write(pw::multibuf::MultiBuf&& buffer) override {
    std::optional<pw::ByteSpan> span = buffer.ContiguousSpan();
    std::lock_guard guard(mutex_);
    written.emplace_back(reinterpret_cast<const char*>(span->data()), span->size());
    // Frees the region before pending_ rises, so the client can borrow it again by the time it
    // hears of completion.
    buffer.Release();
    ++pending_;
    changed_.notify_all();
    return pw::OkStatus();
  }
  pw::Status Read(pw::ByteSpan buffer) override {
    // Only the span is kept: nothing is filled in and no completion is reported here.
    read_buffer = buffer;
    ++reads;
    return pw::OkStatus();
  }

  // Completes every write as it comes, on a thread of its own.
  void StartCompleter() {
    completer_ = std::thread([this] {
      std::unique_lock guard(mutex_);
      while (true) {
        changed_.wait(guard, [this] { return pending_ > 0 || stop_; });
        // Stop wins over pending writes, so those left at this point get no result.
        if (stop_) return;
        --pending_;
        // The client may call Write from inside its result handler. Write locks mutex_, which is
        // not recursive, so holding it here would deadlock.
        guard.unlock();
        client_->HandleWriteResult(pw::OkStatus());
        guard.lock();
      }
    });
  }
  void StopCompleter() {
    {
      std::lock_guard guard(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    // Not joinable if no completer was started or it was already joined, so the destructor may
    // call this again.
    if (completer_.joinable()) completer_.join();
  }
  ~ScriptedLink() override { StopCompleter(); }

  Client* client_ = nullptr;
  int opens = 0;
  int closes = 0;
  int reads = 0;
  bool refuse_buffers = false;
  bool disconnect_on_close = true;
  pw::ByteSpan read_buffer;
  std::vector<std::string> written;

 private:
  std::array<std::byte, 4096> tx_{};
  // Declared after tx_, because it is built over that array and must be destroyed first.
  pw::multibuf::SingleChunkRegionTracker tracker_{pw::ByteSpan(tx_)};
  std::mutex mutex_;
  std::condition_variable changed_;
  int pending_ = 0;
  bool stop_ = false;
  std::thread completer_;
};

}  // namespace vek::mf_services::render::v3
