#pragma once

// The messaging client library's wire form of the DFS messages: a message is
// a run of TLVs, each a type byte, a 16-bit little-endian length and the
// value. Values hold their record's fields in order, little-endian and
// packed; a list is a count byte followed by its elements. Optional TLVs are
// written only when their record marks them present. Decoding takes the TLVs
// in any order, skips types it does not know, and refuses a message that is
// truncated, repeats a TLV, misses a mandatory one, or whose value is not
// exactly as long as its fields.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovmi::tlv {

// What a message is: the same id names a request and its response.
enum class Kind : int { kRequest = 0, kResponse = 1, kIndication = 2 };

// Largest encoded DFS message this library sends or accepts.
constexpr size_t kMaxMessage = 39281;

// Encodes the record of DFS message `msg_id` of `kind` into `out` (cleared
// first); false for a message it does not know or a record of another size.
bool encode(unsigned int msg_id, Kind kind, const void* record, size_t record_len,
            std::vector<uint8_t>& out);

// Decodes into the record (zero-filled first); false as described above.
bool decode(unsigned int msg_id, Kind kind, const uint8_t* buf, size_t len, void* record,
            size_t record_len);

// The size of the decoded record of a known message; 0 for others.
size_t recordSize(unsigned int msg_id, Kind kind);

}  // namespace ovmi::tlv
