#pragma once

// Seed pieces of the nanoapp host-message fuzz targets: their inputs are
// records of {selector, message type, body length, body}, the bodies
// nanopb-encoded messages.

#include <cstdint>

#include "fuzz_testing/seed_writer.h"
#include "pb_encode.h"

namespace vek::fuzz {

// Appends one record to `seed`.
inline void Record(Seed& seed, uint8_t selector, uint8_t type, const Seed& body = {}) {
  seed.push_back(selector);
  seed.push_back(type);
  seed.push_back(static_cast<uint8_t>(body.size()));
  seed.insert(seed.end(), body.begin(), body.end());
}

// The message encoded with nanopb, at most one record body long.
template <typename T>
Seed Encode(const pb_msgdesc_t* fields, const T& message) {
  Seed bytes(255);
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.data(), bytes.size());
  pb_encode(&stream, fields, &message);
  bytes.resize(stream.bytes_written);
  return bytes;
}

}  // namespace vek::fuzz
