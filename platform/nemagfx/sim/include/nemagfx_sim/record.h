#pragma once

// The host's GPU kit (host builds only): every call of nema_gfx.h and
// nema_vg.h is appended to one record with its arguments, in call order, so
// a test checks what a draw asked of the kit. A test also makes object
// creation fail and raises kit errors. Each command also keeps the state it
// was recorded under; a submit draws the list into the destination memory
// with cairo (not in the 32-bit build, which has no cairo).
//
// Threads: one at a time (the render task); nothing is locked.
//
// Memory: the record's storage is reserved by Reset (kCallReserve calls,
// kDataReserve floats and bytes of path data) and the kit objects come from
// fixed pools, so recording takes no heap until those are used up; a test
// that counts heap calls stays within them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nemagfx_sim {

inline constexpr size_t kCallReserve = 16384;
inline constexpr size_t kDataReserve = 1 << 20;
// Live objects of each kind at most; one more create returns null.
inline constexpr int kMaxPaints = 8, kMaxPaths = 16, kMaxGradients = 32;

enum class Resource { kPaint, kPath, kGradient };

struct Call {
  const char* name;  // the kit function, e.g. "nema_vg_draw_rect"
  double args[12];   // numbers in argument order: handles as their slot + 1, 0 for null
  int argCount;
  bool command;  // went into the bound command list
  // Path shapes: where their segment codes and floats lie in Segments() and
  // Floats().
  uint32_t segmentStart, segmentCount, floatStart, floatCount;
  // Matrices passed (nema_vg_* primitives, path and texture matrices).
  float matrix[9];
  bool hasMatrix;
};

// Empties the record, frees every object, clears failures and errors; the
// library counts as initialised.
void Reset();
// Whether the record and the submitted lists are kept (the default). A
// program that draws for long (the host image) keeps none: every submit
// then empties the record and keeps no copy of its list, so the kit's
// memory stays bounded.
void KeepRecord(bool keep);
const std::vector<Call>& Calls();
const std::vector<uint8_t>& Segments();
const std::vector<float>& Floats();
void ClearCalls();
// The calls with this name, in order.
std::vector<Call> CallsNamed(const char* name);
size_t CountNamed(const char* name);
// Commands recorded into command lists (all lists), since Reset/ClearCalls.
size_t CommandCount();
// Submissions since Reset.
int Submissions();
// Draws every list submitted since Reset or ClearCalls again, in order,
// into the same memory (what a frame costs the kit alone); false when none
// was submitted or this build has no rasteriser.
bool ReplaySubmissions();
// Calls refused for arguments out of range (counts that do not match the
// data, unknown segment codes, handles not live, no bound list), since Reset.
int InvalidCalls();

// The next `count` creations of this kind return null (and record a call
// with result 0).
void FailCreate(Resource kind, int count);
int Live(Resource kind);

// Error bits reported by the next nema_get_error / nema_vg_get_error.
void RaiseError(uint32_t gfx, uint32_t vg);
// Error bits raised when the next list is submitted.
void RaiseErrorAtSubmit(uint32_t gfx, uint32_t vg);

}  // namespace nemagfx_sim
