#pragma once

// A recording router and AP link for the brightness and input services'
// tests and fuzz targets: posts and sent messages are kept in order; a
// fixture pumps the posts a service made to itself.

#include <cstdint>
#include <vector>

#include "pw_sync/interrupt_spin_lock.h"
#include "vek/korrima/pellak_transport.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::testing {

class RecordingRouter final : public msgframework::VirtualRouter {
 public:
  struct Post {
    ServiceId destination;
    ServiceId source;
    msgframework::Message message;
  };
  pw::Status DoPost(ServiceId destination, ServiceId source,
                    msgframework::Message* message) override {
    if (posts.size() >= limit) return pw::Status::ResourceExhausted();
    message->SourceId(source);
    posts.push_back(Post{destination, source, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }
  size_t Count(ServiceId destination, MessageType type) const {
    size_t n = 0;
    for (const Post& post : posts) {
      n += post.destination == destination && post.message.Type() == type ? 1 : 0;
    }
    return n;
  }
  // Dispatches, from `next`, each post `service` made to itself.
  void Pump(msgframework::Service& service, size_t& next) {
    while (next < posts.size()) {
      const Post post = posts[next++];
      if (post.destination == service.Id() && post.source == service.Id()) {
        service.Dispatch(&post.message);
      }
    }
  }

  std::vector<Post> posts;
  size_t limit = 100000;

 private:
  pw::sync::InterruptSpinLock lock_;
};

class RecordingApLink final : public ap::PellakTransport {
 public:
  struct Sent {
    uint8_t channel;
    std::vector<uint8_t> bytes;
  };
  pw::Status SendMessage(uint8_t channel, const uint8_t* bytes, uint32_t size) override {
    sent.push_back({channel, std::vector<uint8_t>(bytes, bytes + size)});
    return pw::OkStatus();
  }
  pw::Status AddMessageListener(ap::MessageService service, MessageListener*) override {
    services.push_back(service);
    return pw::OkStatus();
  }
  void RemoveMessageListener(ap::MessageService, MessageListener*) override {}

  std::vector<Sent> sent;
  std::vector<ap::MessageService> services;
};

}  // namespace vek::mf_services::testing
