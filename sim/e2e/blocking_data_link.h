#pragma once

// An application-processor data link used one packet at a time, with waits
// on the wall clock (the simulated watch runs in real time): for the AP test
// programs of the end-to-end tests.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vek/shared/data_link/data_link.h"

namespace vek::e2e {

using namespace std::chrono_literals;

// A data link used one packet at a time, with waits.
class BlockingLink final : public shared::data_link::DataLink::Client {
 public:
  explicit BlockingLink(shared::data_link::DataLink& link) : link_(link) {}

  bool Open(std::chrono::seconds limit) {
    link_.Open(*this);
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return connected_; });
  }
  // Closes the link and waits until it reports itself closed (it must be,
  // before it is destroyed).
  bool Close() {
    link_.Close();
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return !connected_; });
  }

  // Sends one packet and waits until the link has sent it.
  bool Send(const std::string& packet) {
    std::optional<pw::multibuf::MultiBuf> buffer = link_.GetWriteBuffer(packet.size());
    if (!buffer.has_value()) return false;
    pw::ByteSpan bytes = *buffer->ContiguousSpan();
    std::memcpy(bytes.data(), packet.data(), packet.size());
    {
      std::lock_guard lock(mutex_);
      write_result_.reset();
    }
    if (!link_.Write(std::move(*buffer)).ok()) return false;
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return write_result_.has_value(); })) return false;
    return write_result_->ok();
  }

  // The next received packet, or none within 20 s.
  std::optional<std::string> Receive() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, 20s, [&] { return !received_.empty(); })) return std::nullopt;
    std::string packet = std::move(received_.front());
    received_.pop_front();
    return packet;
  }

 private:
  void HandleConnectionStatus(bool connected) override {
    {
      std::lock_guard lock(mutex_);
      connected_ = connected;
    }
    changed_.notify_all();
    if (connected) ArmRead();
  }
  void HandleReadResult(pw::Result<pw::ByteSpan> result) override {
    if (!result.ok()) return;
    {
      std::lock_guard lock(mutex_);
      received_.emplace_back(reinterpret_cast<const char*>(result->data()), result->size());
    }
    changed_.notify_all();
    ArmRead();
  }
  void HandleWriteResult(pw::Status status) override {
    {
      std::lock_guard lock(mutex_);
      write_result_ = status;
    }
    changed_.notify_all();
  }
  void ArmRead() {
    read_buffer_.resize(link_.max_receive_packet_size_bytes());
    if (!link_.Read(pw::ByteSpan(read_buffer_.data(), read_buffer_.size())).ok()) {
      std::fprintf(stderr, "link read failed\n");
    }
  }

  shared::data_link::DataLink& link_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  std::optional<pw::Status> write_result_;
  std::deque<std::string> received_;
  std::vector<std::byte> read_buffer_;
};

}  // namespace vek::e2e
