#pragma once

// What the service object's fuzz targets share: the service over two fake
// transports, and the input read as records of a 2-byte length (little
// endian) and that many bytes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "display_offload_service/display_offload.h"
#include "fake_transport.h"

namespace vendor::norvale_hathwick::displayoffload3::testing {

struct FuzzedService {
  FakeTransport::State display;
  FakeTransport::State render;
  std::shared_ptr<DisplayOffload> service = ndk::SharedRefBase::make<DisplayOffload>(
      std::make_unique<FakeTransport>(display), std::make_unique<FakeTransport>(render));
  // The panel's select file is a sink: display-control answers (an
  // END_DISPLAY_CONTROL_RESPONSE hands the panel back) must find it.
  bool Initialize() { return service->Initialize("/dev/null"); }
};

// Calls `packet` with each whole record's bytes; a record longer than what
// is left ends the input.
template <typename Packet>
void ForEachRecord(const uint8_t* data, size_t size, Packet&& packet) {
  size_t offset = 0;
  while (offset + 2 <= size) {
    const size_t length =
        static_cast<size_t>(data[offset]) | (static_cast<size_t>(data[offset + 1]) << 8);
    offset += 2;
    if (length > size - offset) break;
    packet(std::span<const std::byte>(reinterpret_cast<const std::byte*>(data + offset), length));
    offset += length;
  }
}

}  // namespace vendor::norvale_hathwick::displayoffload3::testing
