/*
 * Stands in for the platform in tests by filling a glue_host table with static callbacks that
 * answer from the object's fields and record what the engine asked for. Each callback gets the
 * object back through the user pointer, so a test sets fields such as clocks or results beforehand
 * and reads the recorded calls afterwards. The constructor attaches the table and the destructor
 * puts the previous one back, so nested hosts must be destroyed in reverse order.
 */
#include "testing/fake_host.h"

#include <cstdlib>

namespace pruli::testing {

FakeHost::FakeHost() : log_(true) {
  host_ = glue_host{};
  // The callbacks cast this pointer back, and the attached table is itself a member, so the object
  // must stay at one address while attached.
  host_.user = this;
  host_.alloc = Alloc;
  host_.realloc = Realloc;
  host_.free = Free;
  host_.elapsed_realtime = Elapsed;
  host_.current_time = Current;
  host_.request_timer = RequestTimer;
  host_.play_sound = PlaySound;
  host_.post_redisplay = PostRedisplay;
  host_.swap_frame_buffer = SwapFrameBuffer;
  host_.signal_main_thread = Signal;
  host_.is_24_hour_format = Is24Hour;
  host_.modifiers = Modifiers;
  host_.is_debuggable = IsDebuggable;
  host_.environment = Environment;
  host_.application_callback = AppCallback;
  host_.exception = Exception;
  host_.reshape_window = Reshape;
  host_.compiled_xml_directory = CompiledDirectory;
  host_.did_read_compiled_xml = CompiledRead;
  host_.did_write_compiled_xml = CompiledWrite;
  host_.codepoints_for_font_subset = Codepoints;
  previous_ = glue_host_attach(&host_);
}

FakeHost::~FakeHost() { glue_host_attach(previous_); }

// A count field of 0 or more overrides the real size, so a test can report, say, 0 codepoints
// along with a non-null list. A negative value reports the list's own size.
const uint32_t* FakeHost::Codepoints(void* user, gluecontext*, int64_t* count) {
  auto* self = static_cast<FakeHost*>(user);
  *count = self->font_subset_codepoint_count >= 0
               ? self->font_subset_codepoint_count
               : static_cast<int64_t>(self->font_subset_codepoints.size());
  return self->font_subset_codepoints.empty() ? nullptr : self->font_subset_codepoints.data();
}

// Counts successful Alloc calls over the host's lifetime: Free doesn't lower the number and
// Realloc doesn't raise it.
int FakeHost::AllocationsOfKind(int kind) const {
  auto it = kinds_.find(kind);
  return it == kinds_.end() ? 0 : it->second;
}

void* FakeHost::Alloc(void* user, gluecontext* ctx, int kind, size_t size) {
  auto* self = static_cast<FakeHost*>(user);
  // Records the context's first 32 bits as they are at the time of the call, or 0 without a
  // context. This comes before the failure test, so refused requests are listed too.
  self->alloc_tags.push_back(ctx != nullptr ? *reinterpret_cast<const uint32_t*>(ctx) : 0);
  if (kind == self->fail_alloc_kind) return nullptr;
  void* block = malloc(size);
  if (block != nullptr) {
    self->blocks_[block] = kind;
    self->kinds_[kind]++;
  }
  return block;
}

void* FakeHost::Realloc(void* user, gluecontext* ctx, int kind, void* block, size_t size) {
  auto* self = static_cast<FakeHost*>(user);
  // A refused request leaves the old block allocated and still recorded, as a failed realloc
  // would.
  if (kind == self->fail_alloc_kind) return nullptr;
  if (block != nullptr) self->blocks_.erase(block);
  void* moved = realloc(block, size);
  (void)ctx;
  // The block is now listed under the kind passed here, even if it was allocated under another.
  if (moved != nullptr) self->blocks_[moved] = kind;
  return moved;
}

void FakeHost::Free(void* user, gluecontext* ctx, void* block) {
  (void)ctx;
  auto* self = static_cast<FakeHost*>(user);
  self->blocks_.erase(block);
  free(block);
}

// Time stands still until a test changes the field, and the two clocks can be moved independently.
int64_t FakeHost::Elapsed(void* user) { return static_cast<FakeHost*>(user)->monotonic_ms; }

int64_t FakeHost::Current(void* user) { return static_cast<FakeHost*>(user)->epoch_ms; }

int FakeHost::PlaySound(void* user, gluecontext* ctx, const char* name) {
  (void)ctx;
  static_cast<FakeHost*>(user)->sounds.emplace_back(name);
  return 0;
}

// The deadline is recorded even when request_timer_result makes the call report a failure.
int FakeHost::RequestTimer(void* user, gluecontext* ctx, int64_t deadline) {
  (void)ctx;
  auto* self = static_cast<FakeHost*>(user);
  self->timer_requests.push_back(deadline);
  return self->request_timer_result;
}

int FakeHost::PostRedisplay(void* user, gluecontext* ctx) {
  (void)ctx;
  static_cast<FakeHost*>(user)->redisplays++;
  return 0;
}

int FakeHost::SwapFrameBuffer(void* user, gluecontext* ctx) {
  (void)ctx;
  static_cast<FakeHost*>(user)->swaps++;
  return 0;
}

int FakeHost::Signal(void* user, gluecontext* ctx, int signal) {
  (void)ctx;
  auto* self = static_cast<FakeHost*>(user);
  self->signals.push_back(signal);
  return self->signal_result;
}

int FakeHost::Modifiers(void* user, gluecontext*) {
  return static_cast<FakeHost*>(user)->modifiers;
}
int FakeHost::IsDebuggable(void* user) { return static_cast<FakeHost*>(user)->debuggable ? 1 : 0; }
int FakeHost::Is24Hour(void* user) {
  return static_cast<FakeHost*>(user)->twenty_four_hours ? 1 : 0;
}

void FakeHost::AppCallback(void* user, gluecontext*, void* view, uint32_t element, const char* name,
                           int64_t x, int64_t y, int64_t z) {
  // A null name is stored as "(none)", since a string can't be built from a null pointer.
  static_cast<FakeHost*>(user)->app_events.push_back(
      {view, element, name != nullptr ? name : "(none)", x, y, z});
}

// The name comes with a length and needn't be terminated, hence the temporary string. An unset
// variable gives null, while one set to nothing gives an empty string; the pointer lasts until
// that entry changes.
const char* FakeHost::Environment(void* user, const char* name, int length) {
  auto* self = static_cast<FakeHost*>(user);
  auto it = self->environment.find(std::string(name, static_cast<size_t>(length)));
  return it == self->environment.end() ? nullptr : it->second.c_str();
}

void FakeHost::Exception(void* user, const char* message) {
  static_cast<FakeHost*>(user)->exceptions.emplace_back(message);
}

int FakeHost::Reshape(void* user, gluecontext* ctx, int width, int height) {
  (void)ctx;
  static_cast<FakeHost*>(user)->reshapes.emplace_back(width, height);
  return 0;
}

// An empty field is reported as null, meaning no directory, and not as an empty path.
const char* FakeHost::CompiledDirectory(void* user) {
  auto* self = static_cast<FakeHost*>(user);
  return self->compiled_directory.empty() ? nullptr : self->compiled_directory.c_str();
}

int FakeHost::CompiledRead(void* user, gluecontext* ctx, const char* path) {
  (void)ctx;
  static_cast<FakeHost*>(user)->compiled_reads.emplace_back(path);
  return 0;
}

int FakeHost::CompiledWrite(void* user, gluecontext* ctx, const char* path) {
  (void)ctx;
  static_cast<FakeHost*>(user)->compiled_writes.emplace_back(path);
  return 0;
}

}  // namespace pruli::testing
