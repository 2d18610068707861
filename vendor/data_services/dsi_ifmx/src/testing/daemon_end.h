/*
 * Answers through two handlers, one for 288-byte client commands with 928-byte responses and one
 * for vendor commands of 28 bytes each way. Both append to the same list, in arrival order, and
 * copy out whatever response is prepared at that moment. A prepared response stays in force until
 * it is overwritten, so tests change single fields between calls. One mutex guards the list and
 * both responses, which lets handlers and test run on different threads.
 */
#pragma once

// The daemon's end of the client socket for the shims' tests: a
// ClientServer under a temporary path root that records every command it
// receives and answers with the response the test prepared.

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "ifmx/ClientServer.h"
#include "pathroot/pathroot.h"

namespace Ifmx::testing {

struct Received {
  uint32_t command;
  std::vector<uint8_t> request;
};

class DaemonEnd {
 public:
  DaemonEnd()
      : server_(
            [this](uint32_t command, const uint8_t* request, uint8_t* response) {
              std::lock_guard<std::mutex> lock(mutex_);
              received_.push_back({command, {request, request + 288}});
              std::memcpy(response, response_, sizeof(response_));
            },
            [this](const uint8_t* request, uint8_t* response) {
              std::lock_guard<std::mutex> lock(mutex_);
              // Vendor commands are recorded under number 0, which a client command can also
              // carry; the request size, 28 or 288, tells them apart.
              received_.push_back({0, {request, request + 28}});
              std::memcpy(response, vendor_response_, sizeof(vendor_response_));
            }) {}

  bool start() { return server_.start(); }
  void setResponse32(size_t offset, uint32_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(response_ + offset, &value, sizeof(value));
  }
  void setResponseBytes(size_t offset, const void* bytes, size_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::memcpy(response_ + offset, bytes, size);
  }
  void setVendorResponse(size_t offset, uint8_t value) {
    std::lock_guard<std::mutex> lock(mutex_);
    vendor_response_[offset] = value;
  }
  // Returns a copy, so the test can inspect it without the lock while more commands arrive.
  std::vector<Received> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Waits (bounded) until `count` clients have subscribed.
  bool waitForSubscribers(size_t count) {
    // Up to 5000 sleeps of at least 1 ms give a limit of about five seconds or more.
    for (int i = 0; i < 5000 && server_.subscriberCount() < count; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server_.subscriberCount() >= count;
  }
  ClientServer& server() { return server_; }

 private:
  vek::pathroot::TempRoot root_{"ifmx_shims_test"};
  std::mutex mutex_;
  std::vector<Received> received_;
  uint8_t response_[928] = {};
  uint8_t vendor_response_[28] = {};
  // Declared last so that it is destroyed first: its handlers use the mutex, the list and the
  // responses above. The temporary root comes first and outlives it.
  ClientServer server_;
};

inline uint32_t get32(const void* base, size_t offset) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(value));
  return value;
}

}  // namespace Ifmx::testing
