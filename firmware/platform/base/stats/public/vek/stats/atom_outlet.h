#pragma once

// Where the firmware's statistics atoms go. Code that logs atoms (the
// telemetry wrapper, the algorithms) sees only this outlet; the statistics
// service implements it and the composition installs it.
//
// `logAtom` serialises the atom on the caller's thread into one record
// (vek/stats/atom_record.h) and hands it to the outlet's `Enqueue`. It
// allocates, so it refuses to run in an interrupt handler
// (FAILED_PRECONDITION after an error log); a record the heap has no room
// for is RESOURCE_EXHAUSTED (logged).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "pw_status/status.h"
#include "vek/stats/atom_record.h"

namespace vek::stats {

class AtomSink {
 public:
  // Serialises the atom and enqueues its record. Any thread, not an
  // interrupt handler.
  template <typename... Fields>
  pw::Status logAtom(uint32_t atom_id, const Fields&... fields) {
    if (RefuseInInterrupt(atom_id)) return pw::Status::FailedPrecondition();
    size_t length = 0;
    std::unique_ptr<uint8_t[]> record = serialize(atom_id, &length, fields...);
    if (record == nullptr) return NoMemory(atom_id);
    Enqueue(record.get(), length);
    return pw::OkStatus();
  }

  virtual ~AtomSink() = default;

 private:
  // Takes one whole record (copied before it returns).
  virtual void Enqueue(const uint8_t* record, size_t length) = 0;

  static bool RefuseInInterrupt(uint32_t atom_id);
  static pw::Status NoMemory(uint32_t atom_id);
};

// The firmware's one atom outlet, for code that logs atoms without holding
// it. Set once by the composition (tests set their own); null until then.
void SetAtomOutlet(AtomSink* sink);
AtomSink* AtomOutlet();

}  // namespace vek::stats
