#pragma once

// A reader of the statistics atoms' record format, for the programs on the
// application processor's side of the end-to-end tests:
//
//   u32 atom id | u8 field count N | N type codes (I, L, F, S) | values
//
// little-endian; I and F take 4 bytes, L 8, S a u32 length and the bytes.
// Records follow each other across the channel's messages.

#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vek::e2e {

using Value = std::variant<int32_t, int64_t, float, std::string>;

struct Atom {
  uint32_t id = 0;
  std::string types;
  std::vector<Value> values;
};

// Reads records from a byte stream; a record cut at the end of what has
// arrived waits for more.
class AtomReader {
 public:
  void Add(const uint8_t* bytes, size_t size) {
    stream_.insert(stream_.end(), bytes, bytes + size);
  }

  // The next whole record, or nothing when the stream ends inside one.
  // `error` is set when the bytes are no record.
  std::optional<Atom> Next(std::string* error) {
    size_t at = position_;
    Atom atom;
    uint32_t count_and_id[1];
    if (!Take(at, count_and_id, 4)) return std::nullopt;
    atom.id = count_and_id[0];
    uint8_t count = 0;
    if (!Take(at, &count, 1)) return std::nullopt;
    if (stream_.size() - at < count) return std::nullopt;
    atom.types.assign(reinterpret_cast<const char*>(&stream_[at]), count);
    at += count;
    for (char type : atom.types) {
      switch (type) {
        case 'I': {
          int32_t v;
          if (!Take(at, &v, 4)) return std::nullopt;
          atom.values.emplace_back(v);
          break;
        }
        case 'L': {
          int64_t v;
          if (!Take(at, &v, 8)) return std::nullopt;
          atom.values.emplace_back(v);
          break;
        }
        case 'F': {
          float v;
          if (!Take(at, &v, 4)) return std::nullopt;
          atom.values.emplace_back(v);
          break;
        }
        case 'S': {
          uint32_t length;
          if (!Take(at, &length, 4)) return std::nullopt;
          if (stream_.size() - at < length) return std::nullopt;
          atom.values.emplace_back(
              std::string(reinterpret_cast<const char*>(&stream_[at]), length));
          at += length;
          break;
        }
        default:
          *error = "atom " + std::to_string(atom.id) + " has type code " +
                   std::to_string(static_cast<int>(static_cast<uint8_t>(type)));
          return std::nullopt;
      }
    }
    position_ = at;
    return atom;
  }
  size_t unread() const { return stream_.size() - position_; }

 private:
  bool Take(size_t& at, void* out, size_t size) {
    if (stream_.size() - at < size) return false;
    std::memcpy(out, &stream_[at], size);  // little-endian host
    at += size;
    return true;
  }

  std::vector<uint8_t> stream_;
  size_t position_ = 0;
};

// Reads the records arriving on the statistics node `fd` (a socket) through
// `reader`, handing each to `on_atom`, until `done` holds, `limit` passes or
// a record does not decode or a message is longer than a statistics message
// may be, 252 bytes (`error` set); false when the node closed.
template <typename OnAtom, typename Done>
bool ReadAtomsUntil(int fd, AtomReader& reader, std::string* error, OnAtom on_atom, Done done,
                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline && error->empty() && !done()) {
    pollfd poll_fd{fd, POLLIN, 0};
    if (::poll(&poll_fd, 1, 200) <= 0) continue;
    uint8_t message[512];
    const ssize_t n = ::recv(fd, message, sizeof(message), 0);
    if (n <= 0) return false;
    if (n > 252) {
      *error = "a statistics message of " + std::to_string(n) + " bytes (252 at most)";
      return true;
    }
    reader.Add(message, static_cast<size_t>(n));
    while (std::optional<Atom> atom = reader.Next(error)) on_atom(std::move(*atom));
  }
  return true;
}

}  // namespace vek::e2e
