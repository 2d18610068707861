#pragma once

// Reads a raw-data log stream (the concatenated data of its tag-1 debug-log
// packets) back into sessions, type definitions, events and typed records,
// each with its full 64-bit time. It knows only the record format: every
// type comes from the definitions inside the stream. Used on the
// application processor's side and by the firmware's tests; it takes any
// bytes and reports where a malformed stream stops making sense.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vek::sensors::rdl::reader {

struct FieldDef {
  uint8_t code = 0;
  std::string name;
};

struct TypeDef {
  uint8_t id = 0;
  uint8_t declared_fields = 0;
  std::string name;
  std::vector<FieldDef> fields;
};

// One decoded field: numbers (one per element; "R" arrays have several),
// or text for "S". "Q" values are kept exactly in `u64`.
struct FieldValue {
  std::string name;
  uint8_t code = 0;
  std::vector<double> numbers;
  std::vector<uint64_t> u64;
  std::string text;
};

struct Record {
  uint8_t id = 0;
  uint64_t time_ns = 0;
  std::string type;  // "" when the id carries no length byte
  std::vector<uint8_t> data;
  std::vector<FieldValue> fields;
};

struct Event {
  uint64_t time_ns = 0;
  uint8_t type = 0;
  uint8_t index = 0;
  uint8_t last = 0;
  std::string text;
};

struct SessionStart {
  uint64_t time_ns = 0;
  uint32_t crc = 0;
  bool crc_ok = false;
};

struct ParsedStream {
  std::vector<SessionStart> starts;
  std::vector<TypeDef> types;  // in order of definition
  std::vector<Event> events;
  std::vector<Record> records;
  // Offset of the first byte that could not be read, and why; empty when
  // the whole input was read.
  size_t error_offset = 0;
  std::string error;
  bool ok() const { return error.empty(); }
  // The records of the type named `name`.
  std::vector<const Record*> RecordsOf(const std::string& name) const;
};

// Reads the whole input; parsing stops at the first malformed record.
ParsedStream Parse(const uint8_t* data, size_t size);

// The standard CRC-32 (reflected 0xEDB88320) written out here so the reader
// checks the session start independently of the writer.
uint32_t Crc32(const uint8_t* data, size_t size);

}  // namespace vek::sensors::rdl::reader
