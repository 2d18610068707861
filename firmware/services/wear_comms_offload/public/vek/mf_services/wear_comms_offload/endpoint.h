#pragma once

// The endpoints of wear-comms messaging. An endpoint has a path-like id
// ("/mcu/echo_service"), the id number that frames carry (0 while not yet
// known), and the package name and digest of the phone package it belongs
// to. Local endpoints live on this processor and receive frames; remote
// endpoints live on the phone, and listeners are told when the link to them
// is ready, gone, blocked or unblocked.

#include <array>
#include <cstdint>
#include <string_view>

#include "pw_status/status.h"
#include "pw_string/string.h"
#include "vek/mf_services/wear_comms_offload/pool.h"

namespace vek::mf_services::wear_comms_offload {

inline constexpr size_t kEndpointStringCapacity = 64;
using EndpointString = pw::InlineBasicString<char, kEndpointStringCapacity>;

// `text` must fit (at most 64 characters).
inline EndpointString MakeEndpointString(std::string_view text) {
  return EndpointString(text.data(), text.size());
}
inline std::string_view View(const EndpointString& text) { return {text.data(), text.size()}; }

// A terminated copy for log lines.
inline std::array<char, kEndpointStringCapacity + 1> Printable(const EndpointString& text) {
  std::array<char, kEndpointStringCapacity + 1> out{};
  for (size_t i = 0; i < text.size(); ++i) out[i] = text[i];
  return out;
}

struct Endpoint {
  Endpoint() = default;
  Endpoint(uint32_t id_number_in, std::string_view id_in, std::string_view package_name_in,
           std::string_view package_digest_in)
      : id_number(id_number_in),
        id(MakeEndpointString(id_in)),
        package_name(MakeEndpointString(package_name_in)),
        package_digest(MakeEndpointString(package_digest_in)) {}

  uint32_t id_number = 0;
  EndpointString id;
  EndpointString package_name;
  EndpointString package_digest;
};

struct RemoteEndpoint : Endpoint {
  using Endpoint::Endpoint;
};

class RxMessage;

class LocalEndpointClientInterface {
 public:
  virtual ~LocalEndpointClientInterface() = default;
  // A frame for this endpoint; ownership passes to the endpoint. Runs on
  // the wear-comms service's thread.
  virtual pw::Status OnDataReceived(UniquePtr<RxMessage> message) = 0;
};

// The id number is chosen by the endpoint's owner.
class LocalEndpoint : public LocalEndpointClientInterface, public Endpoint {
 public:
  using Endpoint::Endpoint;
};

// Runs on the wear-comms service's thread with the listener registry's lock
// held: a listener must not register or unregister listeners from here.
class RemoteEndpointListenerInterface {
 public:
  virtual ~RemoteEndpointListenerInterface() = default;
  virtual void OnWearCommsOffloadReady() = 0;
  virtual void OnWearCommsOffloadUnavailable() = 0;
  virtual void OnWearCommsOffloadTxBlocked() = 0;
  virtual void OnWearCommsOffloadTxUnblocked() = 0;
};

}  // namespace vek::mf_services::wear_comms_offload
