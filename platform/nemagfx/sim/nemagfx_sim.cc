// The recording GPU kit of the host (nemagfx_sim/record.h).

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "nema_gfx.h"
#include "nema_vg.h"
#include "nemagfx_sim/record.h"
#include "raster.h"

namespace nemagfx_sim {
namespace {

// Stands in for the GPU kit on the host by logging its calls and building a list of drawing
// operations. Setters store into one shared state record; a draw snapshots that state into an Op
// and appends it to the pending list, so later setter calls do not alter draws already queued.
// Submitting runs the pending list through Execute, keeps a copy for replay if records are kept,
// and empties it. A draw needs a bound command list: without one it is logged and counted as
// invalid, but not queued. Paints, paths and gradients live in fixed pools, and a handle is the
// address of a pool slot.
struct Gradient {
  bool live;
  int count;
  float stops[kMaxStops];
  color_var_t colors[kMaxStops];
};
struct Paint {
  bool live;
  uint8_t type;
  uint32_t color;
  float opacity = 1;
  // Held by address and read at draw time, so stops set after the gradient was tied to the paint
  // still reach the paint's next draw.
  const Gradient* gradient;
  // Start and end point of a linear gradient; centre and two radii of a radial one. The radial
  // flag tells which.
  float geometry[4];
  bool radial;
  Texture texture;
  float textureMatrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
struct Path {
  bool live;
  // Ranges in the pending list's storage, not in the public record. nema_cl_submit empties that
  // storage, so the ranges belong to the list being built.
  uint32_t segmentStart, segmentCount, floatStart, floatCount;
  float matrix[9];
  bool hasMatrix;
};

constexpr float kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

struct Sim {
  std::vector<Call> calls;
  std::vector<uint8_t> segments;
  std::vector<float> floats;
  Paint paints[kMaxPaints];
  Path paths[kMaxPaths];
  Gradient gradients[kMaxGradients];
  int failPaint = 0, failPath = 0, failGradient = 0;
  uint32_t gfxError = 0, vgError = 0;
  // Bits parked here by RaiseErrorAtSubmit stay invisible until the next submit moves them into
  // the two fields above.
  uint32_t gfxErrorAtSubmit = 0, vgErrorAtSubmit = 0;
  // The caller's own list object, not a copy: Record counts commands through this pointer, so the
  // object must stay where it is while bound.
  nema_cmdlist_t* bound = nullptr;
  size_t commands = 0;
  int submissions = 0;
  int invalid = 0;
  int nextListId = 1;
  nema_heap_malloc_fn mallocFn = nullptr;
  nema_heap_free_fn freeFn = nullptr;
  nema_heap_flush_fn flushFn = nullptr;
  // What the next command is drawn with.
  Texture dst, src;
  int32_t clip[4] = {0, 0, 0, 0};
  // Raster operations and vector shapes blend independently: nema_set_blend changes the first
  // word, nema_vg_set_blend the second.
  uint32_t blend = NEMA_BL_SRC_OVER, vgBlend = NEMA_BL_SRC_OVER;
  uint32_t rasterColor = 0, textureColor = 0, constColor = 0xFFFFFFFFu;
  uint8_t fillRule = NEMA_VG_FILL_NON_ZERO, quality = NEMA_VG_QUALITY_BETTER;
  float strokeWidth = 1;
  Pending pending;
  std::vector<Pending> submitted;  // since Reset or ClearCalls
  bool keep = true;                // the record and the submitted lists
};

// Built on first use and never freed, so it stays usable while other statics are destroyed.
// Storage is reserved once here; clearing a vector keeps its capacity, so later recording reuses
// it.
Sim& S() {
  static Sim* sim = [] {
    Sim* s = new Sim();
    s->calls.reserve(kCallReserve);
    s->segments.reserve(kDataReserve);
    s->floats.reserve(kDataReserve);
    // This capacity is also the limit on queued draws, since the push functions do not let the
    // vector grow.
    s->pending.ops.reserve(8192);
    s->pending.segments.reserve(kDataReserve);
    s->pending.floats.reserve(kDataReserve);
    return s;
  }();
  return *sim;
}

// Gives the number a handle has in the record: the third slot is 3, null is 0 and an address
// outside the pool is -1. A slot that is no longer live still gets its number, so the log shows
// which object was meant.
template <typename T, int N>
double SlotOf(T (&pool)[N], const void* handle) {
  for (int i = 0; i < N; ++i) {
    if (&pool[i] == handle) return i + 1;
  }
  return handle == nullptr ? 0 : -1;
}

// Only addresses are compared, so an unknown handle is never dereferenced.
template <typename T, int N>
bool IsLive(T (&pool)[N], const void* handle) {
  for (int i = 0; i < N; ++i) {
    if (&pool[i] == handle) return pool[i].live;
  }
  return false;
}

// Logs one call and returns its entry, so the caller can add a matrix or shape ranges. The
// reference holds only until the next Record, whose push_back may move the entries. A command
// without a bound list is still logged, but raises NEMA_ERR_NO_BOUND_CL and counts as invalid.
// Arguments past the twelfth are dropped.
Call& Record(const char* name, std::initializer_list<double> args, bool command = false) {
  Sim& s = S();
  Call c{};
  c.name = name;
  for (double a : args) {
    if (c.argCount < 12) c.args[c.argCount++] = a;
  }
  c.command = command;
  if (command) {
    if (s.bound == nullptr) {
      s.gfxError |= NEMA_ERR_NO_BOUND_CL;
      ++s.invalid;
    } else {
      ++s.bound->offset;
      ++s.commands;
    }
  }
  s.calls.push_back(c);
  return s.calls.back();
}

void SetMatrix(Call& c, const nema_matrix3x3_t m) {
  // An array parameter is really a pointer, so null is possible and means that no matrix was
  // passed; hasMatrix then stays false.
  if (m == nullptr) return;
  c.hasMatrix = true;
  // Flattens row by row: element 5 comes from m[1][2].
  for (int i = 0; i < 9; ++i) c.matrix[i] = m[i / 3][i % 3];
}

// The error bit lasts until nema_vg_get_error reads it, while the count of invalid calls lasts
// until Reset.
void VgInvalid(uint32_t bit) {
  S().vgError |= bit;
  ++S().invalid;
}

// Only reports. Callers carry on and look the paint up with Find, which returns null for the same
// bad handle, so nothing is stored or queued for it.
void CheckPaint(NEMA_VG_PAINT_HANDLE paint) {
  if (!IsLive(S().paints, paint)) VgInvalid(NEMA_VG_ERR_BAD_HANDLE);
}

// Takes the first free slot. An injected failure uses up one count and returns null, which to the
// caller looks the same as a full pool.
template <typename T, int N>
T* Create(T (&pool)[N], int* fail) {
  if (*fail > 0) {
    --*fail;
    return nullptr;
  }
  for (T& o : pool) {
    if (!o.live) {
      // T{} wipes what the slot's last user left, and the live flag with it, so the flag has to be
      // set afterwards.
      o = T{};
      o.live = true;
      return &o;
    }
  }
  return nullptr;
}

template <typename T, int N>
void Destroy(T (&pool)[N], void* handle) {
  for (T& o : pool) {
    if (&o == handle && o.live) {
      // Destroying only frees the slot; its contents stay until Create hands it out again.
      o.live = false;
      return;
    }
  }
  // Null is ignored. A second destroy of the same handle finds no live slot and is reported as a
  // bad handle.
  if (handle != nullptr) VgInvalid(NEMA_VG_ERR_BAD_HANDLE);
}

// Number of x, y points a segment code consumes. -1 marks an unknown code and has to be kept apart
// from close, which validly takes 0.
int PointsOf(uint8_t code) {
  switch (code) {
    case NEMA_VG_PRIM_CLOSE:
      return 0;
    case NEMA_VG_PRIM_MOVE:
    case NEMA_VG_PRIM_LINE:
      return 1;
    case NEMA_VG_PRIM_BEZIER_QUAD:
      return 2;
    case NEMA_VG_PRIM_BEZIER_CUBIC:
      return 3;
    default:
      return -1;
  }
}

int BytesPerPixel(nema_tex_format_t format) {
  switch (format) {
    case NEMA_A8:
      return 1;
    case NEMA_RGB565:
      return 2;
    case NEMA_RGB24:
      return 3;
    default:
      return 4;
  }
}

// The lookup for changing or reading an object: unlike IsLive it hands back the slot itself, and
// null for a dead, null or foreign handle.
template <typename T, int N>
T* Find(T (&pool)[N], const void* handle) {
  for (T& o : pool) {
    if (&o == handle && o.live) return &o;
  }
  return nullptr;
}

// Captures the raster state at the moment of the draw. Vector draws start from it too, then
// PushVector replaces the blend word and the colour with their own.
Op Base(Op::Kind kind) {
  Sim& s = S();
  Op op{};
  op.kind = kind;
  op.dst = s.dst;
  for (int i = 0; i < 4; ++i) op.clip[i] = s.clip[i];
  op.blend = s.blend;
  op.color = s.rasterColor;
  memcpy(op.matrix, kIdentity, sizeof op.matrix);
  op.textureColor = s.textureColor;
  op.constColor = s.constColor;
  return op;
}

// A vector draw: the paint's state and the drawing state.
void PushVector(Op op, const void* paintHandle, const nema_matrix3x3_t m) {
  Sim& s = S();
  const Paint* paint = Find(s.paints, paintHandle);
  // Nothing is queued for a dead paint or without a bound list; Record and CheckPaint have already
  // reported the cause.
  if (paint == nullptr || s.bound == nullptr) return;
  op.blend = s.vgBlend;
  op.fillRule = s.fillRule;
  op.quality = s.quality;
  op.strokeWidth = s.strokeWidth;
  op.paintType = paint->type;
  op.color = paint->color;
  op.opacity = paint->opacity;
  // The stops are copied into the operation, so changing or destroying the gradient before the
  // submit does not affect this draw.
  if (paint->gradient != nullptr) {
    op.stopCount = paint->gradient->count;
    memcpy(op.stops, paint->gradient->stops, sizeof op.stops);
    memcpy(op.colors, paint->gradient->colors, sizeof op.colors);
  }
  memcpy(op.gradient, paint->geometry, sizeof op.gradient);
  op.radial = paint->radial;
  op.texture = paint->texture;
  memcpy(op.textureMatrix, paint->textureMatrix, sizeof op.textureMatrix);
  // Without a matrix the identity from Base stays in place and hasMatrix is left unset.
  if (m != nullptr) {
    op.hasMatrix = true;
    for (int i = 0; i < 9; ++i) op.matrix[i] = m[i / 3][i % 3];
  }
  // Never grows past the reserved storage: a draw over the limit is in the call record but is not
  // rasterised.
  if (s.pending.ops.size() < s.pending.ops.capacity()) s.pending.ops.push_back(op);
}

// Shared by the linear and radial setters. A null or dead gradient clears the paint's link, while
// the geometry is stored all the same.
void SetGradient(void* paintHandle, void* gradHandle, float a, float b, float c, float d,
                 bool radial) {
  Paint* p = Find(S().paints, paintHandle);
  if (p == nullptr) return;
  p->gradient = Find(S().gradients, gradHandle);
  p->geometry[0] = a;
  p->geometry[1] = b;
  p->geometry[2] = c;
  p->geometry[3] = d;
  p->radial = radial;
}

// Raster operations carry no paint, so a bound list is their only condition. The capacity limit is
// the same as for vector draws.
void PushRaster(const Op& op) {
  Sim& s = S();
  if (s.bound == nullptr) return;
  if (s.pending.ops.size() < s.pending.ops.capacity()) s.pending.ops.push_back(op);
}

}  // namespace

// Returns to an empty record and default drawing state. The heap hooks, the list numbering and the
// KeepRecord choice stay as they were.
void Reset() {
  Sim& s = S();
  s.calls.clear();
  s.segments.clear();
  s.floats.clear();
  // Clearing the flag is enough to free a slot, because Create resets the contents before reuse.
  for (Paint& p : s.paints) p.live = false;
  for (Path& p : s.paths) p.live = false;
  for (Gradient& g : s.gradients) g.live = false;
  s.failPaint = s.failPath = s.failGradient = 0;
  s.gfxError = s.vgError = s.gfxErrorAtSubmit = s.vgErrorAtSubmit = 0;
  s.bound = nullptr;
  s.commands = 0;
  s.submissions = 0;
  s.invalid = 0;
  s.dst = s.src = Texture{};
  s.blend = s.vgBlend = NEMA_BL_SRC_OVER;
  s.fillRule = NEMA_VG_FILL_NON_ZERO;
  s.quality = NEMA_VG_QUALITY_BETTER;
  s.strokeWidth = 1;
  s.pending.ops.clear();
  s.pending.segments.clear();
  s.pending.floats.clear();
  s.submitted.clear();
}

// These three return references to the live vectors, not copies: later kit calls append to them
// and may move their storage.
const std::vector<Call>& Calls() { return S().calls; }
const std::vector<uint8_t>& Segments() { return S().segments; }
const std::vector<float>& Floats() { return S().floats; }

void KeepRecord(bool keep) { S().keep = keep; }

// Leaves the pending list alone, so draws queued before this call are still rendered by the next
// submit. The counts of submissions and invalid calls also carry on.
void ClearCalls() {
  S().submitted.clear();
  S().calls.clear();
  S().segments.clear();
  S().floats.clear();
  S().commands = 0;
}

std::vector<Call> CallsNamed(const char* name) {
  std::vector<Call> out;
  for (const Call& c : S().calls) {
    // Compares the text, not the pointer, so a test can pass its own string.
    if (std::strcmp(c.name, name) == 0) out.push_back(c);
  }
  return out;
}

size_t CountNamed(const char* name) {
  size_t n = 0;
  for (const Call& c : S().calls) n += std::strcmp(c.name, name) == 0 ? 1 : 0;
  return n;
}

size_t CommandCount() { return S().commands; }
int Submissions() { return S().submissions; }
bool ReplaySubmissions() {
  bool drawn = false;
  // Execute stands first in the expression, so each list is drawn even after an earlier one has
  // succeeded; the other order would stop at the first.
  for (const Pending& list : S().submitted) drawn = Execute(list) || drawn;
  return drawn;
}
int InvalidCalls() { return S().invalid; }

// Sets the count instead of adding to it, so 0 cancels failures still pending.
void FailCreate(Resource kind, int count) {
  switch (kind) {
    case Resource::kPaint:
      S().failPaint = count;
      break;
    case Resource::kPath:
      S().failPath = count;
      break;
    case Resource::kGradient:
      S().failGradient = count;
      break;
  }
}

int Live(Resource kind) {
  int n = 0;
  switch (kind) {
    case Resource::kPaint:
      for (const Paint& p : S().paints) n += p.live ? 1 : 0;
      break;
    case Resource::kPath:
      for (const Path& p : S().paths) n += p.live ? 1 : 0;
      break;
    case Resource::kGradient:
      for (const Gradient& g : S().gradients) n += g.live ? 1 : 0;
      break;
  }
  return n;
}

void RaiseError(uint32_t gfx, uint32_t vg) {
  S().gfxError |= gfx;
  S().vgError |= vg;
}

void RaiseErrorAtSubmit(uint32_t gfx, uint32_t vg) {
  S().gfxErrorAtSubmit |= gfx;
  S().vgErrorAtSubmit |= vg;
}

}  // namespace nemagfx_sim

using nemagfx_sim::Op;
using nemagfx_sim::Record;
using nemagfx_sim::S;

extern "C" {

// A buffer is released through whichever hook is set at that time, so the hooks belong before the
// first buffer is created; otherwise memory from one allocator goes back to another.
void nema_custom_heap_init(nema_heap_malloc_fn malloc_fn, nema_heap_free_fn free_fn,
                           nema_heap_flush_fn flush_fn) {
  S().mallocFn = malloc_fn;
  S().freeFn = free_fn;
  S().flushFn = flush_fn;
  Record("nema_custom_heap_init", {});
}

nema_buffer_t nema_buffer_create_pool(int pool, int size) {
  nema_buffer_t b{};
  Record("nema_buffer_create_pool", {static_cast<double>(pool), static_cast<double>(size)});
  // Failure shows as a zeroed buffer: callers test base_virt for null, both for a size of 0 or
  // less and when memory runs out.
  if (size <= 0) return b;
  // The C library path returns zeroed memory; with a hook the contents are whatever the hook
  // provides.
  void* p = S().mallocFn != nullptr ? S().mallocFn(pool, static_cast<uint32_t>(size))
                                    : std::calloc(1, static_cast<size_t>(size));
  if (p == nullptr) return b;
  b.base_virt = p;
  // The host has no separate physical addresses, so both fields hold the same pointer and an
  // address passed to a bind call names real memory.
  b.base_phys = reinterpret_cast<uintptr_t>(p);
  b.size = size;
  b.fd = pool;
  return b;
}

void nema_buffer_destroy(nema_buffer_t* buffer) {
  Record("nema_buffer_destroy", {});
  // The struct is zeroed after the release below, so a second destroy of the same buffer stops
  // here and only leaves its log entry.
  if (buffer == nullptr || buffer->base_virt == nullptr) return;
  if (S().freeFn != nullptr) {
    S().freeFn(buffer->base_virt);
  } else {
    std::free(buffer->base_virt);
  }
  *buffer = nema_buffer_t{};
}

void nema_buffer_flush(nema_buffer_t* buffer) {
  Record("nema_buffer_flush", {});
  if (S().flushFn != nullptr && buffer != nullptr) S().flushFn(buffer);
}

int32_t nema_init(void) {
  Record("nema_init", {});
  return 0;
}
int32_t nema_reinit(void) {
  Record("nema_reinit", {});
  return 0;
}
void nema_reset_last_cl_id(void) { Record("nema_reset_last_cl_id", {}); }
void nema_reg_write(uint32_t reg, uint32_t value) {
  Record("nema_reg_write", {double(reg), double(value)});
}

uint32_t nema_get_error(void) {
  // Taken and cleared before logging, so the entry shows the bits this call returns.
  uint32_t e = S().gfxError;
  S().gfxError = 0;
  Record("nema_get_error", {double(e)});
  return e;
}

nema_cmdlist_t nema_cl_create(void) { return nema_cl_create_sized(4096); }

nema_cmdlist_t nema_cl_create_sized(int32_t size) {
  nema_cmdlist_t cl{};
  Record("nema_cl_create_sized", {double(size)});
  cl.size = size;
  // -1 means not submitted yet; nema_cl_submit replaces it with the running submission count,
  // which starts at 1.
  cl.submission_id = -1;
  // A serial number dressed as a pointer: it is never dereferenced, and counting from 1 keeps it
  // apart from null.
  cl.impl = reinterpret_cast<void*>(static_cast<uintptr_t>(S().nextListId++));
  return cl;
}

void nema_cl_destroy(nema_cmdlist_t* cl) {
  Record("nema_cl_destroy", {});
  if (cl == nullptr) return;
  // Without this, the next command would count itself through a pointer to a list that may be
  // gone.
  if (S().bound == cl) S().bound = nullptr;
  *cl = nema_cmdlist_t{};
}

void nema_cl_bind_circular(nema_cmdlist_t* cl) {
  Record("nema_cl_bind_circular", {});
  if (cl != nullptr) cl->flags |= 1u;
  // Binding null has the effect of unbinding: later commands are then reported as having no list.
  S().bound = cl;
}

void nema_cl_unbind(void) {
  Record("nema_cl_unbind", {});
  S().bound = nullptr;
}

// Draws what has been queued since the last submit. The queue is shared and not kept per list, so
// `cl` only supplies the logged offset and receives the submission number. Its offset stays until
// nema_cl_rewind.
void nema_cl_submit(nema_cmdlist_t* cl) {
  Record("nema_cl_submit", {cl != nullptr ? double(cl->offset) : 0.0});
  ++S().submissions;
  S().gfxError |= S().gfxErrorAtSubmit;
  S().vgError |= S().vgErrorAtSubmit;
  // Cleared after the handover, so an error prepared for a submit is raised by one submit only.
  S().gfxErrorAtSubmit = S().vgErrorAtSubmit = 0;
  if (cl != nullptr) cl->submission_id = S().submissions;
  nemagfx_sim::Pending& pending = S().pending;
  nemagfx_sim::Execute(pending);
  if (S().keep) {
    // Copied, not moved: the pending list must keep its reserved storage for the next frame, and
    // its capacity is the draw limit.
    S().submitted.push_back(pending);
  } else {
    // With records off the whole log goes, including the entry of this very submit, so nothing
    // piles up from frame to frame.
    S().calls.clear();
    S().segments.clear();
    S().floats.clear();
    S().commands = 0;
  }
  pending.ops.clear();
  pending.segments.clear();
  pending.floats.clear();
}

// There is nothing to wait for, since nema_cl_submit has finished drawing by the time it returns.
int32_t nema_cl_wait(nema_cmdlist_t*) {
  Record("nema_cl_wait", {});
  return 0;
}

void nema_cl_rewind(nema_cmdlist_t* cl) {
  Record("nema_cl_rewind", {});
  // Only the counter goes back; draws queued but not yet submitted stay in the pending list.
  if (cl != nullptr) cl->offset = 0;
}

int32_t nema_texture_size(nema_tex_format_t format, nema_tex_mode_t, int32_t width,
                          int32_t height) {
  return nema_stride_size(format, 0, width) * height;
}

int32_t nema_stride_size(nema_tex_format_t format, nema_tex_mode_t, int32_t width) {
  // Rows have no padding: 100 pixels take 200 bytes in NEMA_RGB565 and 300 in NEMA_RGB24. A format
  // not listed in BytesPerPixel counts as 4 bytes a pixel.
  return nemagfx_sim::BytesPerPixel(format) * width;
}

void nema_bind_dst_tex(uintptr_t address, uint32_t width, uint32_t height, nema_tex_format_t format,
                       int32_t stride) {
  // The record keeps the stride as it was passed, so a test sees the negative value; only the
  // stored texture gets the computed one.
  Record("nema_bind_dst_tex",
         {double(address), double(width), double(height), double(format), double(stride)}, true);
  // A negative stride asks the kit for the rows of the width.
  if (stride < 0) stride = nema_stride_size(format, 0, static_cast<int32_t>(width));
  S().dst = nemagfx_sim::Texture{address, int32_t(width), int32_t(height), stride, format, false};
}

void nema_bind_src_tex(uintptr_t address, uint32_t width, uint32_t height, nema_tex_format_t format,
                       int32_t stride, nema_tex_mode_t mode) {
  Record("nema_bind_src_tex",
         {double(address), double(width), double(height), double(format), double(stride),
          double(mode)},
         true);
  // Only the address and layout are stored. The pixels are read when the list is submitted, so
  // they must stay in place until then.
  S().src = nemagfx_sim::Texture{address, int32_t(width), int32_t(height),
                                 stride,  format,         (mode & NEMA_FILTER_BL) != 0};
}

void nema_set_clip(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  Record("nema_set_clip", {double(x), double(y), double(width), double(height)}, true);
  int32_t* clip = S().clip;
  clip[0] = x;
  clip[1] = y;
  clip[2] = int32_t(width);
  clip[3] = int32_t(height);
}

void nema_set_blend(uint32_t blend, nema_tex_t dst, nema_tex_t fg, nema_tex_t bg) {
  Record("nema_set_blend", {double(blend), double(dst), double(fg), double(bg)}, true);
  // The texture slots are logged for tests but have no influence on drawing here; the blend word
  // alone is kept.
  S().blend = blend;
}

uint32_t nema_rgba(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  // Each channel is widened before the shift, since an alpha of 128 or more shifted by 24 would
  // overflow a signed int. 0x11, 0x22, 0x33, 0xFF gives 0xFF332211.
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16) | (uint32_t(a) << 24);
}

uint32_t nema_premultiply_rgba(uint32_t rgba) {
  const uint32_t a = rgba >> 24;
  // Adding 127 rounds to nearest: channel 200 at alpha 128 is (25600 + 127) / 255 = 100. At alpha
  // 255 a channel keeps its value.
  auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
  return channel(rgba & 0xFF) | (channel((rgba >> 8) & 0xFF) << 8) |
         (channel((rgba >> 16) & 0xFF) << 16) | (a << 24);
}

void nema_set_raster_color(uint32_t rgba) {
  Record("nema_set_raster_color", {double(rgba)}, true);
  S().rasterColor = rgba;
}
void nema_set_tex_color(uint32_t rgba) {
  Record("nema_set_tex_color", {double(rgba)}, true);
  S().textureColor = rgba;
}
void nema_set_const_color(uint32_t rgba) {
  Record("nema_set_const_color", {double(rgba)}, true);
  S().constColor = rgba;
}

void nema_clear(uint32_t rgba) {
  Record("nema_clear", {double(rgba)}, true);
  Op op = nemagfx_sim::Base(Op::kClear);
  // Clear paints with its own argument, so the raster colour that Base filled in is replaced.
  op.color = rgba;
  nemagfx_sim::PushRaster(op);
}

void nema_raster_rect(int32_t x, int32_t y, int32_t width, int32_t height) {
  Record("nema_raster_rect", {double(x), double(y), double(width), double(height)}, true);
  Op op = nemagfx_sim::Base(Op::kRasterRect);
  op.geometry[0] = float(x);
  op.geometry[1] = float(y);
  op.geometry[2] = float(width);
  op.geometry[3] = float(height);
  nemagfx_sim::PushRaster(op);
}

void nema_blit_subrect(int32_t dst_x, int32_t dst_y, int32_t width, int32_t height, int32_t src_x,
                       int32_t src_y) {
  Record(
      "nema_blit_subrect",
      {double(dst_x), double(dst_y), double(width), double(height), double(src_x), double(src_y)},
      true);
  Op op = nemagfx_sim::Base(Op::kBlit);
  // Order in the operation: destination x and y, size, then source x and y.
  const int32_t g[6] = {dst_x, dst_y, width, height, src_x, src_y};
  for (int i = 0; i < 6; ++i) op.geometry[i] = float(g[i]);
  // The source is captured now, so binding another texture afterwards affects only later blits.
  op.texture = S().src;
  nemagfx_sim::PushRaster(op);
}

// --- NemaVG ---------------------------------------------------------------

void nema_vg_init_stencil_prealloc(int width, int height, nema_buffer_t stencil) {
  Record("nema_vg_init_stencil_prealloc", {double(width), double(height), double(stencil.size)});
  // The stencil is checked and logged but not kept. A width of 426 leaves a remainder of 2 and is
  // refused; 428 passes.
  if (width % 4 != 0 || height % 4 != 0 || stencil.base_virt == nullptr) {
    nemagfx_sim::VgInvalid(NEMA_VG_ERR_BAD_BUFFER);
  }
}
void nema_vg_reinit(void) { Record("nema_vg_reinit", {}); }
void nema_vg_deinit(void) { Record("nema_vg_deinit", {}); }

uint32_t nema_vg_get_error(void) {
  uint32_t e = S().vgError;
  S().vgError = 0;
  Record("nema_vg_get_error", {double(e)});
  return e;
}

// The vector state is read when a shape is drawn. This setter and the three after it therefore
// need no bound list and do not count as commands.
void nema_vg_set_blend(uint32_t blend) {
  Record("nema_vg_set_blend", {double(blend)});
  S().vgBlend = blend;
}
void nema_vg_set_fill_rule(uint8_t rule) {
  Record("nema_vg_set_fill_rule", {double(rule)});
  S().fillRule = rule;
}
void nema_vg_set_quality(uint8_t quality) {
  Record("nema_vg_set_quality", {double(quality)});
  S().quality = quality;
}
void nema_vg_stroke_set_width(float width) {
  Record("nema_vg_stroke_set_width", {double(width)});
  S().strokeWidth = width;
}

NEMA_VG_PAINT_HANDLE nema_vg_paint_create(void) {
  void* p = nemagfx_sim::Create(S().paints, &S().failPaint);
  // Logged after the creation so that the entry holds its result: the slot number, or 0 when it
  // failed.
  Record("nema_vg_paint_create", {nemagfx_sim::SlotOf(S().paints, p)});
  return p;
}
void nema_vg_paint_destroy(NEMA_VG_PAINT_HANDLE paint) {
  Record("nema_vg_paint_destroy", {nemagfx_sim::SlotOf(S().paints, paint)});
  nemagfx_sim::Destroy(S().paints, paint);
}
void nema_vg_paint_clear(NEMA_VG_PAINT_HANDLE paint) {
  Record("nema_vg_paint_clear", {nemagfx_sim::SlotOf(S().paints, paint)});
  nemagfx_sim::CheckPaint(paint);
  if (auto* p = nemagfx_sim::Find(S().paints, paint)) {
    *p = nemagfx_sim::Paint{};
    // Paint{} cleared the flag as well. Setting it again keeps the caller's handle valid and the
    // slot out of Create's reach.
    p->live = true;
  }
}
void nema_vg_paint_set_type(NEMA_VG_PAINT_HANDLE paint, uint8_t type) {
  Record("nema_vg_paint_set_type", {nemagfx_sim::SlotOf(S().paints, paint), double(type)});
  nemagfx_sim::CheckPaint(paint);
  if (type > NEMA_VG_PAINT_GRAD_RADIAL) nemagfx_sim::VgInvalid(NEMA_VG_ERR_INVALID_ARGUMENTS);
  if (auto* p = nemagfx_sim::Find(S().paints, paint)) p->type = type;
}
void nema_vg_paint_set_paint_color(NEMA_VG_PAINT_HANDLE paint, uint32_t rgba) {
  Record("nema_vg_paint_set_paint_color", {nemagfx_sim::SlotOf(S().paints, paint), double(rgba)});
  nemagfx_sim::CheckPaint(paint);
  if (auto* p = nemagfx_sim::Find(S().paints, paint)) p->color = rgba;
}
void nema_vg_paint_set_opacity(NEMA_VG_PAINT_HANDLE paint, float opacity) {
  Record("nema_vg_paint_set_opacity", {nemagfx_sim::SlotOf(S().paints, paint), double(opacity)});
  nemagfx_sim::CheckPaint(paint);
  if (auto* p = nemagfx_sim::Find(S().paints, paint)) p->opacity = opacity;
}
void nema_vg_paint_set_tex(NEMA_VG_PAINT_HANDLE paint, nema_img_obj_t* image) {
  Record(
      "nema_vg_paint_set_tex",
      {nemagfx_sim::SlotOf(S().paints, paint), image != nullptr ? double(image->w) : 0.0,
       image != nullptr ? double(image->h) : 0.0, image != nullptr ? double(image->format) : 0.0});
  nemagfx_sim::CheckPaint(paint);
  auto* p = nemagfx_sim::Find(S().paints, paint);
  // The descriptor is copied, so it may live on the caller's stack, but the pixels are read only
  // at submit. A null image leaves the previous texture in place.
  if (p != nullptr && image != nullptr) {
    p->texture = nemagfx_sim::Texture{reinterpret_cast<uintptr_t>(image->bo.base_virt),
                                      image->w,
                                      image->h,
                                      image->stride,
                                      image->format,
                                      image->sampling_mode == NEMA_FILTER_BL};
  }
}
void nema_vg_paint_set_tex_matrix(NEMA_VG_PAINT_HANDLE paint, nema_matrix3x3_t m) {
  nemagfx_sim::SetMatrix(
      Record("nema_vg_paint_set_tex_matrix", {nemagfx_sim::SlotOf(S().paints, paint)}), m);
  nemagfx_sim::CheckPaint(paint);
  auto* p = nemagfx_sim::Find(S().paints, paint);
  // Null leaves the earlier matrix, or the identity a new paint starts with.
  if (p != nullptr && m != nullptr) {
    for (int i = 0; i < 9; ++i) p->textureMatrix[i] = m[i / 3][i % 3];
  }
}
void nema_vg_paint_set_grad_linear(NEMA_VG_PAINT_HANDLE paint, NEMA_VG_GRAD_HANDLE grad, float x0,
                                   float y0, float x1, float y1, nema_tex_mode_t sampling) {
  Record("nema_vg_paint_set_grad_linear",
         {nemagfx_sim::SlotOf(S().paints, paint), nemagfx_sim::SlotOf(S().gradients, grad), x0, y0,
          x1, y1, double(sampling)});
  nemagfx_sim::CheckPaint(paint);
  nemagfx_sim::SetGradient(paint, grad, x0, y0, x1, y1, false);
}
void nema_vg_paint_set_grad_radial(NEMA_VG_PAINT_HANDLE paint, NEMA_VG_GRAD_HANDLE grad, float x,
                                   float y, float r, nema_tex_mode_t sampling) {
  Record("nema_vg_paint_set_grad_radial",
         {nemagfx_sim::SlotOf(S().paints, paint), nemagfx_sim::SlotOf(S().gradients, grad), x, y, r,
          double(sampling)});
  nemagfx_sim::CheckPaint(paint);
  // One radius is stored as two equal ones, giving the same form as the two-radius call below.
  nemagfx_sim::SetGradient(paint, grad, x, y, r, r, true);
}
void nema_vg_paint_set_grad_radial2(NEMA_VG_PAINT_HANDLE paint, NEMA_VG_GRAD_HANDLE grad, float x,
                                    float y, float rx, float ry, nema_tex_mode_t sampling) {
  Record("nema_vg_paint_set_grad_radial2",
         {nemagfx_sim::SlotOf(S().paints, paint), nemagfx_sim::SlotOf(S().gradients, grad), x, y,
          rx, ry, double(sampling)});
  nemagfx_sim::CheckPaint(paint);
  nemagfx_sim::SetGradient(paint, grad, x, y, rx, ry, true);
}

NEMA_VG_GRAD_HANDLE nema_vg_grad_create(void) {
  void* g = nemagfx_sim::Create(S().gradients, &S().failGradient);
  Record("nema_vg_grad_create", {nemagfx_sim::SlotOf(S().gradients, g)});
  return g;
}
void nema_vg_grad_destroy(NEMA_VG_GRAD_HANDLE grad) {
  Record("nema_vg_grad_destroy", {nemagfx_sim::SlotOf(S().gradients, grad)});
  nemagfx_sim::Destroy(S().gradients, grad);
}
void nema_vg_grad_set(NEMA_VG_GRAD_HANDLE grad, int count, float* stops, color_var_t* colors) {
  Record("nema_vg_grad_set", {nemagfx_sim::SlotOf(S().gradients, grad), double(count)});
  if (!nemagfx_sim::IsLive(S().gradients, grad)) nemagfx_sim::VgInvalid(NEMA_VG_ERR_BAD_HANDLE);
  // Refused before anything is copied, so the gradient keeps its earlier stops.
  if (count < 1 || stops == nullptr || colors == nullptr) {
    nemagfx_sim::VgInvalid(NEMA_VG_ERR_INVALID_ARGUMENTS);
    return;
  }
  if (auto* g = nemagfx_sim::Find(S().gradients, grad)) {
    // Stops beyond kMaxStops are cut off, while the log entry keeps the count that was asked for.
    // Copying lets the caller's arrays be temporary.
    g->count = count < nemagfx_sim::kMaxStops ? count : nemagfx_sim::kMaxStops;
    memcpy(g->stops, stops, sizeof(float) * size_t(g->count));
    memcpy(g->colors, colors, sizeof(color_var_t) * size_t(g->count));
  }
}

NEMA_VG_PATH_HANDLE nema_vg_path_create(void) {
  void* p = nemagfx_sim::Create(S().paths, &S().failPath);
  Record("nema_vg_path_create", {nemagfx_sim::SlotOf(S().paths, p)});
  return p;
}
void nema_vg_path_destroy(NEMA_VG_PATH_HANDLE path) {
  Record("nema_vg_path_destroy", {nemagfx_sim::SlotOf(S().paths, path)});
  nemagfx_sim::Destroy(S().paths, path);
}

void nema_vg_path_set_shape_and_bbox(NEMA_VG_PATH_HANDLE path, uint32_t seg_size,
                                     const uint8_t* seg, uint32_t data_size, const float* data,
                                     const float* bbox) {
  nemagfx_sim::Sim& s = S();
  // This reference is used again further down, so no other Record call may come between: it could
  // move the entry.
  nemagfx_sim::Call& c =
      Record("nema_vg_path_set_shape_and_bbox",
             {nemagfx_sim::SlotOf(s.paths, path), double(seg_size), double(data_size),
              bbox != nullptr ? bbox[0] : 0.0, bbox != nullptr ? bbox[1] : 0.0,
              bbox != nullptr ? bbox[2] : 0.0, bbox != nullptr ? bbox[3] : 0.0});
  if (!nemagfx_sim::IsLive(s.paths, path)) nemagfx_sim::VgInvalid(NEMA_VG_ERR_BAD_HANDLE);
  // Coordinates come in x, y pairs, hence the even count. The box must be given, though here it is
  // only logged and takes no part in drawing.
  if ((seg_size > 0 && seg == nullptr) || (data_size > 0 && data == nullptr) || bbox == nullptr ||
      data_size % 2 != 0) {
    nemagfx_sim::VgInvalid(NEMA_VG_ERR_INVALID_ARGUMENTS);
    return;
  }
  uint32_t points = 0;
  bool bad = false;
  for (uint32_t i = 0; i < seg_size; ++i) {
    const int n = nemagfx_sim::PointsOf(seg[i]);
    if (n < 0) bad = true;
    points += n < 0 ? 0u : uint32_t(n);
  }
  // Move, line, cubic and close need 1 + 1 + 3 + 0 = 5 points, so data_size must be 10. An unknown
  // code adds no points but is reported through `bad`.
  if (bad || points * 2 != data_size) nemagfx_sim::VgInvalid(NEMA_VG_ERR_INVALID_ARGUMENTS);
  // The starts are taken before the data is appended, so they point at the first new element.
  c.segmentStart = uint32_t(s.segments.size());
  c.segmentCount = seg_size;
  c.floatStart = uint32_t(s.floats.size());
  c.floatCount = data_size;
  s.segments.insert(s.segments.end(), seg, seg + seg_size);
  s.floats.insert(s.floats.end(), data, data + data_size);
  if (auto* p = nemagfx_sim::Find(s.paths, path)) {
    // The path gets a second copy in the pending list with offsets of its own, because ClearCalls
    // can empty the public arrays before the submit.
    p->segmentStart = uint32_t(s.pending.segments.size());
    p->segmentCount = seg_size;
    p->floatStart = uint32_t(s.pending.floats.size());
    p->floatCount = data_size;
    s.pending.segments.insert(s.pending.segments.end(), seg, seg + seg_size);
    s.pending.floats.insert(s.pending.floats.end(), data, data + data_size);
  }
}

void nema_vg_path_set_matrix(NEMA_VG_PATH_HANDLE path, nema_matrix3x3_t m) {
  nemagfx_sim::SetMatrix(Record("nema_vg_path_set_matrix", {nemagfx_sim::SlotOf(S().paths, path)}),
                         m);
  if (!nemagfx_sim::IsLive(S().paths, path)) nemagfx_sim::VgInvalid(NEMA_VG_ERR_BAD_HANDLE);
  auto* p = nemagfx_sim::Find(S().paths, path);
  // Null keeps the matrix set earlier; a new path has none and is drawn with the identity.
  if (p != nullptr && m != nullptr) {
    p->hasMatrix = true;
    for (int i = 0; i < 9; ++i) p->matrix[i] = m[i / 3][i % 3];
  }
}

uint32_t nema_vg_draw_path(NEMA_VG_PATH_HANDLE path, NEMA_VG_PAINT_HANDLE paint) {
  Record("nema_vg_draw_path",
         {nemagfx_sim::SlotOf(S().paths, path), nemagfx_sim::SlotOf(S().paints, paint)}, true);
  if (!nemagfx_sim::IsLive(S().paths, path)) nemagfx_sim::VgInvalid(NEMA_VG_ERR_BAD_HANDLE);
  nemagfx_sim::CheckPaint(paint);
  if (const auto* p = nemagfx_sim::Find(S().paths, path)) {
    Op op = nemagfx_sim::Base(Op::kPath);
    // The ranges are copied into the operation. A new shape is appended behind the old one, so one
    // path object can be reshaped and drawn several times in a list.
    op.segmentStart = p->segmentStart;
    op.segmentCount = p->segmentCount;
    op.floatStart = p->floatStart;
    op.floatCount = p->floatCount;
    float m[3][3];
    // A path's matrix is set beforehand instead of being passed with the draw, so a local 3 x 3
    // copy brings it into the form PushVector takes.
    memcpy(m, p->hasMatrix ? p->matrix : nemagfx_sim::kIdentity, sizeof m);
    nemagfx_sim::PushVector(op, paint, m);
  }
  return 0;
}

uint32_t nema_vg_draw_line(float x0, float y0, float x1, float y1, nema_matrix3x3_t m,
                           NEMA_VG_PAINT_HANDLE paint) {
  nemagfx_sim::SetMatrix(
      Record("nema_vg_draw_line", {x0, y0, x1, y1, nemagfx_sim::SlotOf(S().paints, paint)}, true),
      m);
  nemagfx_sim::CheckPaint(paint);
  Op op = nemagfx_sim::Base(Op::kLine);
  // Both end points; the line's thickness is the stroke width that PushVector adds from the
  // drawing state.
  op.geometry[0] = x0;
  op.geometry[1] = y0;
  op.geometry[2] = x1;
  op.geometry[3] = y1;
  nemagfx_sim::PushVector(op, paint, m);
  return 0;
}

uint32_t nema_vg_draw_rect(float x, float y, float width, float height, nema_matrix3x3_t m,
                           NEMA_VG_PAINT_HANDLE paint) {
  // The matrix goes into the entry straight away, while the reference from Record is still valid.
  // It is kept twice: in the record for tests and in the operation for drawing.
  nemagfx_sim::SetMatrix(
      Record("nema_vg_draw_rect", {x, y, width, height, nemagfx_sim::SlotOf(S().paints, paint)},
             true),
      m);
  nemagfx_sim::CheckPaint(paint);
  Op op = nemagfx_sim::Base(Op::kRect);
  op.geometry[0] = x;
  op.geometry[1] = y;
  op.geometry[2] = width;
  op.geometry[3] = height;
  nemagfx_sim::PushVector(op, paint, m);
  return 0;
}

uint32_t nema_vg_draw_rounded_rect(float x, float y, float width, float height, float rx, float ry,
                                   nema_matrix3x3_t m, NEMA_VG_PAINT_HANDLE paint) {
  nemagfx_sim::SetMatrix(
      Record("nema_vg_draw_rounded_rect",
             {x, y, width, height, rx, ry, nemagfx_sim::SlotOf(S().paints, paint)}, true),
      m);
  nemagfx_sim::CheckPaint(paint);
  Op op = nemagfx_sim::Base(Op::kRoundedRect);
  op.geometry[0] = x;
  op.geometry[1] = y;
  op.geometry[2] = width;
  op.geometry[3] = height;
  // The corner radii follow the rectangle in slots 4 and 5, so the first four slots mean the same
  // as for a plain rectangle.
  op.geometry[4] = rx;
  op.geometry[5] = ry;
  nemagfx_sim::PushVector(op, paint, m);
  return 0;
}

uint32_t nema_vg_draw_circle(float cx, float cy, float r, nema_matrix3x3_t m,
                             NEMA_VG_PAINT_HANDLE paint) {
  nemagfx_sim::SetMatrix(
      Record("nema_vg_draw_circle", {cx, cy, r, nemagfx_sim::SlotOf(S().paints, paint)}, true), m);
  nemagfx_sim::CheckPaint(paint);
  Op op = nemagfx_sim::Base(Op::kCircle);
  op.geometry[0] = cx;
  op.geometry[1] = cy;
  // A circle uses three slots: centre x, centre y and radius. An ellipse comes only from the
  // matrix passed along.
  op.geometry[2] = r;
  nemagfx_sim::PushVector(op, paint, m);
  return 0;
}

}  // extern "C"
