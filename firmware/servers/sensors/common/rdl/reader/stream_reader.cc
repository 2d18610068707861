/*
 * Turns the bytes of a log stream into a ParsedStream in one forward pass. Parse picks a branch by
 * the id of the record at `pos`; two pieces of state link the records: `high`, the upper half of
 * the time, and `type_index`, which finds the latest definition of a type id. Definitions must
 * therefore come before the records that use them. DecodeFields splits a record's data by its
 * definition, reading numbers least significant byte first. The first error ends the pass but
 * keeps what was read before it.
 */
#include "vek/sensors/rdl/stream_reader.h"

#include <cstring>
#include <map>

namespace vek::sensors::rdl::reader {
namespace {

constexpr uint8_t kSync = 0x5A;

uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads a NUL-terminated string inside [p, end); false without a terminator.
bool CString(const uint8_t* p, const uint8_t* end, std::string* out, size_t* used) {
  const void* nul = std::memchr(p, 0, static_cast<size_t>(end - p));
  if (nul == nullptr) return false;
  const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - p);
  out->assign(reinterpret_cast<const char*>(p), len);
  *used = len + 1;
  return true;
}

// Bytes per element. DecodeFields handles 'S' before asking, so a 0 there means an unknown code
// and the record is refused.
size_t ScalarSize(uint8_t code) {
  switch (code) {
    case 'B':
    case 'b':
    case 'R':
      return 1;
    case 'H':
    case 'h':
      return 2;
    case 'L':
    case 'l':
    case 'i':
    case 'f':
      return 4;
    case 'Q':
      return 8;
    default:
      return 0;
  }
}

// A double holds these values exactly, as none is wider than 32 bits. DecodeFields reads 'Q'
// itself and checks the remaining length before calling.
double Scalar(uint8_t code, const uint8_t* p) {
  switch (code) {
    case 'B':
    case 'R':
      return p[0];
    case 'b':
      return static_cast<int8_t>(p[0]);
    case 'H':
      return static_cast<uint16_t>(p[0] | (p[1] << 8));
    case 'h':
      // Going through uint16_t first puts the sign bit in place: bytes FE FF become 0xFFFE, then
      // -2.
      return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case 'L':
      return U32(p);
    case 'l':
    case 'i':
      return static_cast<int32_t>(U32(p));
    case 'f': {
      const uint32_t bits = U32(p);
      float f;
      std::memcpy(&f, &bits, sizeof(f));
      return f;
    }
    default:
      return 0;
  }
}

// Decodes `data` by the type's fields; false when they do not fill it exactly.
bool DecodeFields(const TypeDef& type, const std::vector<uint8_t>& data,
                  std::vector<FieldValue>* out) {
  const uint8_t* p = data.data();
  const uint8_t* end = p + data.size();
  int repeat = -1;  // element count set by an "R" field for the next field
  for (const FieldDef& field : type.fields) {
    FieldValue value;
    value.name = field.name;
    value.code = field.code;
    // A count of 0 is valid and gives a value without elements, so "no count" has to be -1.
    // Resetting `repeat` at once limits a count to one field.
    const size_t count = repeat >= 0 ? static_cast<size_t>(repeat) : 1;
    repeat = -1;
    if (field.code == 'S') {
      for (size_t i = 0; i < count; ++i) {
        std::string text;
        size_t used = 0;
        if (p >= end || !CString(p, end, &text, &used)) return false;
        if (i > 0) value.text.push_back('\0');
        value.text += text;
        p += used;
      }
    } else {
      const size_t size = ScalarSize(field.code);
      if (size == 0) return false;
      for (size_t i = 0; i < count; ++i) {
        if (static_cast<size_t>(end - p) < size) return false;
        if (field.code == 'Q') {
          uint64_t v = U32(p) | (static_cast<uint64_t>(U32(p + 4)) << 32);
          value.u64.push_back(v);
          value.numbers.push_back(static_cast<double>(v));
        } else {
          value.numbers.push_back(Scalar(field.code, p));
        }
        p += size;
      }
      // 'R' is one byte wide, so p[-1] is the value just read: an 8 makes the next field take 8
      // elements.
      if (field.code == 'R' && count == 1) repeat = p[-1];
    }
    out->push_back(std::move(value));
  }
  // Leftover bytes are a mismatch too.
  return p == end;
}

}  // namespace

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The negated low bit is a mask of all ones or all zeros, which applies the polynomial without
    // a branch. Empty input gives 0.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::vector<const Record*> ParsedStream::RecordsOf(const std::string& name) const {
  std::vector<const Record*> out;
  for (const Record& r : records) {
    // The pointers lead into `records` and hold only while that vector lives unchanged.
    if (r.type == name) out.push_back(&r);
  }
  return out;
}

ParsedStream Parse(const uint8_t* data, size_t size) {
  ParsedStream out;
  std::map<uint8_t, size_t> type_index;  // id -> index in out.types
  uint64_t high = 0;
  size_t pos = 0;
  // Returns a copy of the result so far. Callers pass `pos`, so the offset is the start of the bad
  // record even if the fault lies deeper in it.
  auto fail = [&](size_t at, const char* why) {
    out.error_offset = at;
    out.error = why;
    return out;
  };
  while (pos < size) {
    const uint8_t* rec = data + pos;
    const uint8_t* end = data + size;
    if (rec[0] != kSync) return fail(pos, "missing sync byte");
    if (size - pos < 6) return fail(pos, "truncated record header");
    const uint8_t id = rec[1];
    const uint32_t low = U32(rec + 2);
    const uint8_t* p = rec + 6;
    const size_t avail = static_cast<size_t>(end - p);
    // With `high` 0x12 and `low` 0x34567890 the time is 0x1234567890. Until an 0xF2 record
    // arrives, `high` is 0.
    const uint64_t time_ns = (high << 32) | low;
    std::string text;
    size_t used = 0;
    if (id == 0xF1) {
      if (avail < 16) return fail(pos, "truncated session start");
      SessionStart start;
      start.time_ns = (static_cast<uint64_t>(U32(p)) << 32) | low;
      start.crc = U32(p + 12);
      // The CRC covers the lower half of the time, the upper half and eight zero bytes. A mismatch
      // is noted in `crc_ok` and does not stop the parse.
      uint8_t covered[16] = {};
      std::memcpy(covered, rec + 2, 4);
      std::memcpy(covered + 4, p, 4);
      start.crc_ok = Crc32(covered, sizeof(covered)) == start.crc;
      out.starts.push_back(start);
      used = 16;
    } else if (id == 0xF2) {
      // Carries the upper half where other records carry the lower one.
      high = low;
      used = 0;
    } else if (id == 0xF3) {
      if (avail < 3 || !CString(p + 2, end, &text, &used)) return fail(pos, "bad type definition");
      TypeDef type;
      type.id = p[0];
      type.declared_fields = p[1];
      type.name = text;
      if (type.id == 0 || type.id >= 0xE0) return fail(pos, "type id out of range");
      // An index, since `types` may reallocate as it grows. Defining an id again redirects it to
      // the new entry; the old one stays in `types`.
      type_index[type.id] = out.types.size();
      out.types.push_back(std::move(type));
      used += 2;
    } else if (id == 0xF4) {
      if (avail < 4 || !CString(p + 3, end, &text, &used)) return fail(pos, "bad field definition");
      auto it = type_index.find(p[0]);
      if (it == type_index.end()) return fail(pos, "field of an undefined type");
      TypeDef& type = out.types[it->second];
      // Field indexes must run 0, 1, 2 and so on up to the declared count; a repeated, skipped or
      // surplus one ends the parse.
      if (p[1] != type.fields.size() || type.fields.size() >= type.declared_fields) {
        return fail(pos, "field definition out of order");
      }
      type.fields.push_back({p[2], text});
      used += 3;
    } else if (id == 0xF5) {
      if (avail < 4 || !CString(p + 3, end, &text, &used)) return fail(pos, "bad event");
      out.events.push_back({time_ns, p[0], p[1], p[2], text});
      used += 3;
    } else if (id >= 1 && id <= 0xDF) {
      if (avail < 1) return fail(pos, "truncated record length");
      const size_t len = p[0];
      if (avail - 1 < len) return fail(pos, "truncated record");
      auto it = type_index.find(id);
      if (it == type_index.end()) return fail(pos, "record of an undefined type");
      const TypeDef& type = out.types[it->second];
      if (type.fields.size() != type.declared_fields)
        return fail(pos, "record of an incomplete type");
      Record record;
      record.id = id;
      record.time_ns = time_ns;
      record.type = type.name;
      record.data.assign(p + 1, p + 1 + len);
      if (!DecodeFields(type, record.data, &record.fields)) {
        return fail(pos, "record does not match its type");
      }
      out.records.push_back(std::move(record));
      used = 1 + len;
    } else {
      // Ids 0, 0xE0 to 0xF0 and 0xF6 to 0xFF end here: without a known length the next record
      // cannot be found.
      return fail(pos, "unknown record id");
    }
    // Header plus body: a record with 33 data bytes has `used` 34 and moves `pos` by 40.
    pos += 6 + used;
  }
  return out;
}

}  // namespace vek::sensors::rdl::reader
