// Holds the one outlet pointer and the two logged failure paths that AtomSink::logAtom takes
// before anything reaches Enqueue.
#define PW_LOG_MODULE_NAME "STATS"

#include "vek/stats/atom_outlet.h"

#include <atomic>

#include "pw_interrupt/context.h"
#include "pw_log/log.h"

namespace vek::stats {
namespace {

// Atomic, so threads can load it while it is being set. The sink is not owned and must outlive its
// use.
std::atomic<AtomSink*> g_atom_outlet{nullptr};

}  // namespace

bool AtomSink::RefuseInInterrupt(uint32_t atom_id) {
  if (!pw::interrupt::InInterruptContext()) return false;
  PW_LOG_ERROR("Atom %u refused: logged from an interrupt handler", static_cast<unsigned>(atom_id));
  return true;
}

pw::Status AtomSink::NoMemory(uint32_t atom_id) {
  PW_LOG_ERROR("Atom %u lost: no memory for its record", static_cast<unsigned>(atom_id));
  return pw::Status::ResourceExhausted();
}

void SetAtomOutlet(AtomSink* sink) { g_atom_outlet.store(sink); }

AtomSink* AtomOutlet() { return g_atom_outlet.load(); }

}  // namespace vek::stats
