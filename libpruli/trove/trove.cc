// The trove store.
#include "trove/trove.h"

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "glue/glue_record.h"
#include "libc/pruli_string.h"
#include "log/log.h"

// Keeps named, typed values in a table sorted by name and tells the engine when they change. A
// value also has an id that stays with it while inserts move its record, and the active, system
// and changed sets are bit sets over these ids, not over table positions. Setting a value marks
// its id as changed and raises one signal for the whole batch. get_trove_changes then takes the
// batch, clears it and calls back for the ids that someone listens to. Most entry points hold the
// engine's mutex while they touch the table; the find and insert functions leave that to their
// caller.
extern "C" void trove_function(void) {}

namespace {

// Holds the engine's mutex for a table operation.
class Lock {
 public:
  // When a fatal report returns, ok_ stays false, so callers must ask ok() before they touch the
  // table.
  explicit Lock(trove* store) : ctx_(store->ctx) {
    ok_ = glueLockMultithreadingMutex(ctx_) == 0;
    if (!ok_) PRULI_FATAL(kPruliInvalid, "Trove lock failed", nullptr, nullptr);
  }
  // Unlocks just what the constructor locked, on whatever path the caller returns.
  ~Lock() {
    if (ok_ && glueUnlockMultithreadingMutex(ctx_) != 0)
      PRULI_FATAL(kPruliInvalid, "Trove unlock failed", nullptr, nullptr);
  }
  bool ok() const { return ok_; }

 private:
  gluecontext* ctx_;
  bool ok_;
};

// Lets set_trove_value see whether a call has added a new changed bit.
bool Equal(const trove_id_set& a, const trove_id_set& b) {
  for (int i = 0; i < 4; ++i) {
    if (a.words[i] != b.words[i]) return false;
  }
  return true;
}

// Four words of 32 bits hold ids 0 to 127; id 37 is bit 5 of word 1. The range is not checked, so
// the caller must have done so.
void SetBit(trove_id_set* ids, int id, bool on) {
  uint32_t bit = 1u << (id % 32);
  if (on) {
    ids->words[id / 32] |= bit;
  } else {
    ids->words[id / 32] &= ~bit;
  }
}

bool Bit(const trove_id_set& ids, int id) { return (ids.words[id / 32] >> (id % 32)) & 1u; }

// The count stops at kTroveNameSize, so that result means the name has no end within the limit.
// Callers refuse it as too long, and a null name counts as empty.
int NameLength(const char* name) { return name != nullptr ? pruli_strnlen(name, kTroveNameSize) : 0; }

// Compares a stored name with the first `length` bytes of `name`.
int CompareName(const char* stored, const char* name, int length) {
  // Bytes past the length count as 0, so the name needs no terminator: with length 2, "abc"
  // matches a stored "ab". Comparing as unsigned gives one order whether or not char is signed,
  // and the search depends on that order.
  for (int i = 0; i < kTroveNameSize; ++i) {
    unsigned char a = static_cast<unsigned char>(stored[i]);
    unsigned char b = i < length ? static_cast<unsigned char>(name[i]) : 0;
    if (a != b) return a - b;
    if (a == 0) return 0;
  }
  return 0;
}

// Binary search by name. On a miss, the position is where the name must go to keep the table
// sorted. With a, c, e stored and d wanted, the search passes c, then e, and ends at position 2.
// An empty table gives position 0. The caller must hold the lock, or an insert could shift the
// records during the search.
trove_value* Find(trove* store, const char* name, int length, int* position) {
  int low = 0;
  int high = store->count - 1;
  while (low <= high) {
    int mid = low + (high - low) / 2;
    int c = CompareName(store->values[mid].name, name, length);
    if (c == 0) {
      *position = mid;
      return &store->values[mid];
    }
    if (c < 0) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  *position = low;
  return nullptr;
}

// A new id: the value count, or the lowest free id if that one is taken.
int NewId(const trove* store) {
  trove_id_set used{};
  for (int i = 0; i < store->count; ++i) SetBit(&used, store->values[i].id, true);
  // While ids run without gaps, the count is the next free one: ids 0, 1, 2 give 3. With ids 0 and
  // 2 in use the count 2 is taken, so the search below finds 1. The count must be below the
  // capacity here, as insert_trove_value makes sure.
  if (!Bit(used, store->count)) return store->count;
  for (int id = 0; id < kTroveCapacity; ++id) {
    if (!Bit(used, id)) return id;
  }
  return -1;
}

trove_value* Find(trove* store, const char* name, int length) {
  int position;
  return Find(store, name, length, &position);
}

// A name to read by: 0, 2 when empty, 22 when too long.
int ReadableName(const char* name, int* length) {
  *length = NameLength(name);
  // A null name ends here too. An empty name is answered quietly, while one that is too long is
  // also reported.
  if (*length == 0) return kPruliNotFound;
  if (*length >= kTroveNameSize) return PRULI_REPORT(kPruliInvalid);
  return 0;
}

// The table is sorted by name, so an id can be found just by looking through it.
trove_value* FindById(trove* store, int id) {
  for (int i = 0; i < store->count; ++i) {
    if (store->values[i].id == id) return &store->values[i];
  }
  return nullptr;
}

// Reads one record under the lock: `find` picks it (null: 2), `take` copies
// what the caller wants.
template <typename FindRecord, typename Take>
int ReadLocked(trove* store, FindRecord find, Take take) {
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  const trove_value* value = find();
  if (value == nullptr) return kPruliNotFound;
  // The copy must be made before the lock goes: a later insert shifts records, and the pointer
  // could then lead to another value.
  take(*value);
  return 0;
}

// Tells a negative id from one past the capacity by the error it reports; the caller sees false
// for both.
bool ValidIdArgument(int id) {
  if (id < 0) {
    PRULI_REPORT(kPruliInvalid);
    return false;
  }
  if (id >= kTroveCapacity) {
    PRULI_REPORT(kPruliTooLarge);
    return false;
  }
  return true;
}

bool IsInf(float f) { return f == __builtin_inff() || f == -__builtin_inff(); }

}  // namespace

extern "C" {

trove* create_trove(gluecontext* ctx) {
  auto* store = glue_new_record<trove>(ctx);
  if (store == nullptr) return nullptr;
  // Sets the context and the default signal. The count, flags and id sets start as glue_new_record
  // leaves them.
  store->ctx = ctx;
  store->signal = glueSignalMainThread;
  return store;
}

// The memory goes back through the context kept in the store, so that context must still be alive.
void delete_trove(trove* store) {
  if (store != nullptr) glueFreeMemory(store->ctx, store);
}

// Takes no lock. The position is filled on a miss alone and is then ready for insert_trove_value;
// it stays -1 when the value was found or the arguments were refused.
trove_value* find_trove_value(trove* store, const char* name, int length, int* out_position) {
  if (out_position != nullptr) *out_position = -1;
  if (store == nullptr || name == nullptr || length < 1 || length >= kTroveNameSize) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  int position;
  trove_value* value = Find(store, name, length, &position);
  if (value == nullptr && out_position != nullptr) *out_position = position;
  return value;
}

// The position must come from a search of the same table under the same lock. Neither the sort
// order nor a duplicate name is checked here, and a wrong position would break later searches.
int insert_trove_value(trove* store, const char* name, int length, int position) {
  if (store == nullptr || name == nullptr || length < 1 || length >= kTroveNameSize) {
    return PRULI_REPORT(kPruliInvalid);
  }
  if (store->count >= kTroveCapacity) return PRULI_FATAL(kPruliNoMemory, "Trove is full", name, nullptr);
  if (position < 0 || position >= kTroveCapacity || position > store->count) return PRULI_REPORT(kPruliInvalid);
  // The id must be chosen before the shift, which leaves a record doubled at the position and
  // moves the last one past the count.
  int id = NewId(store);
  // Runs from the end so that no record is overwritten before it has been copied. Pointers to
  // records from the position on lead to other values afterwards.
  for (int i = store->count; i > position; --i) store->values[i] = store->values[i - 1];
  trove_value& v = store->values[position];
  // The slot still holds its old record. Clearing it also ends the new name, which is shorter than
  // the field and copied without a terminator.
  pruli_memset(&v, 0, sizeof(v));
  pruli_memcpy(v.name, name, length);
  v.id = id;
  store->count++;
  return 0;
}

// Gives the id of a name and adds the name if it is new. For a known name the initial block is
// ignored, so registering again can't overwrite a value. A new value starts without a changed bit
// and without a signal.
int register_trove_value(trove* store, const char* name, const trove_value_block* initial, int* out_id) {
  if (out_id != nullptr) *out_id = -1;
  if (store == nullptr || out_id == nullptr) return PRULI_REPORT(kPruliInvalid);
  int length = NameLength(name);
  if (length < 1 || length >= kTroveNameSize) return PRULI_REPORT(kPruliInvalid);
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  int position;
  trove_value* value = Find(store, name, length, &position);
  if (value == nullptr) {
    // A closed store still answers for names it has but takes no new ones.
    if (store->flags & kTroveClosed) return kPruliNotPermitted;
    int result = insert_trove_value(store, name, length, position);
    if (result != 0) return result;
    // The search gave null, so the pointer is taken afresh from the slot just filled.
    value = &store->values[position];
    if (initial != nullptr) value->block = *initial;
  }
  *out_id = value->id;
  return 0;
}

// Stores a block under a name, adding the name if needed, and decides by mode whether listeners
// hear of it. A silent set stores without marking, an if-changed set marks when the value differs,
// and an always set marks regardless. The out_changed result reports a difference in all three
// modes.
int set_trove_value(trove* store, const char* name, const trove_value_block* block, int mode, int* out_changed) {
  if (out_changed != nullptr) *out_changed = 0;
  if (store == nullptr || name == nullptr || name[0] == '\0' || block == nullptr || mode < 0 || mode > 2) {
    return PRULI_REPORT(kPruliInvalid);
  }
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  int length = NameLength(name);
  if (length >= kTroveNameSize) return PRULI_FATAL(kPruliInvalid, "Trove name too long", nullptr, nullptr);
  // Must be taken before the insert, which may already mark the new id; otherwise a new value
  // would raise no signal.
  trove_id_set before = store->changed_ids;
  int position;
  trove_value* value = Find(store, name, length, &position);
  if (value == nullptr) {
    if (store->flags & kTroveClosed) return kPruliNotPermitted;
    int result = insert_trove_value(store, name, length, position);
    if (result != 0) return result;
    value = &store->values[position];
    if (mode != kTroveSetSilently) SetBit(&store->changed_ids, value->id, true);
  }
  // A block without a time of its own gets the current time.
  int64_t timestamp = block->timestamp != 0 ? block->timestamp : glueEpochTime(store->ctx);
  // Must be worked out before the block is overwritten below, or the value would be compared with
  // itself.
  bool differs = !is_trove_value_equal(value, block);
  if (out_changed != nullptr) *out_changed = differs ? 1 : 0;
  if (mode == kTroveSetAlways || (mode == kTroveSetIfChanged && differs)) SetBit(&store->changed_ids, value->id, true);
  // Stored even when equal, so the timestamp moves on although no change is marked.
  value->block = *block;
  value->block.timestamp = timestamp;
  // One signal covers all changes until they are collected. Setting A marks it and signals;
  // setting B before the collection just adds its bit, and setting A again adds nothing.
  if (!Equal(before, store->changed_ids) && !(store->flags & kTroveChangeSignalled)) {
    if (store->signal != nullptr) {
      store->flags |= kTroveChangeSignalled;
      if (store->signal(store->ctx, kTroveSignal) != 0) {
        // The signal did not go out, so the flag and the bit are taken back. Left standing, the
        // flag would block later signals, though no collection would be coming to clear it.
        store->flags &= ~kTroveChangeSignalled;
        SetBit(&store->changed_ids, value->id, false);
      }
    } else {
      // With no signal function nobody would be told to collect, so the mark is taken back.
      SetBit(&store->changed_ids, value->id, false);
    }
  }
  return 0;
}

int get_trove_value(trove* store, const char* name, trove_value_block* out) {
  // Cleared first, so a caller that ignores the result reads zeroes and not leftovers.
  if (out != nullptr) pruli_memset(out, 0, sizeof(*out));
  if (store == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  int length;
  int result = ReadableName(name, &length);
  if (result != 0) return result;
  return ReadLocked(
      store, [&] { return Find(store, name, length); }, [&](const trove_value& v) { *out = v.block; });
}

// The id's range is not checked: one that no record has is simply not found.
int get_trove_value_by_id(trove* store, int id, trove_value_block* out) {
  if (out != nullptr) pruli_memset(out, 0, sizeof(*out));
  if (store == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  return ReadLocked(
      store, [&] { return FindById(store, id); }, [&](const trove_value& v) { *out = v.block; });
}

// An index follows the name order and shifts when a name is inserted before it, so it must not be
// kept in place of an id.
int get_trove_value_by_index(trove* store, int index, trove_value_block* out) {
  if (out != nullptr) pruli_memset(out, 0, sizeof(*out));
  if (store == nullptr || out == nullptr) return PRULI_REPORT(kPruliInvalid);
  return ReadLocked(
      store, [&] { return index >= 0 && index < store->count ? &store->values[index] : nullptr; },
      [&](const trove_value& v) { *out = v.block; });
}

// Reads the count without the lock; -1 marks a null store.
int get_trove_value_count(trove* store) { return store != nullptr ? store->count : -1; }

int get_trove_value_id(trove* store, const char* name, int* out_id) {
  if (out_id != nullptr) *out_id = -1;
  if (store == nullptr || out_id == nullptr) return PRULI_REPORT(kPruliInvalid);
  int length;
  int result = ReadableName(name, &length);
  if (result != 0) return result;
  return ReadLocked(
      store, [&] { return Find(store, name, length); }, [&](const trove_value& v) { *out_id = v.id; });
}

// An index past the count but within the capacity gives -1 quietly, while one outside the capacity
// is reported as well.
int get_trove_id_by_index(trove* store, int index) {
  if (store == nullptr || index < 0 || index >= kTroveCapacity) {
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  Lock lock(store);
  if (!lock.ok()) return -1;
  return index < store->count ? store->values[index].id : -1;
}

// The result points into the table and is no copy. After a later insert or reset the slot may hold
// another name, so use it before then.
const char* get_trove_name_by_index(trove* store, int index) {
  if (store == nullptr || index < 0) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  Lock lock(store);
  if (!lock.ok()) return nullptr;
  return index < store->count ? store->values[index].name : nullptr;
}

int is_trove_value_used_by_index(trove* store, int index) {
  if (store == nullptr || index < 0 || index >= kTroveCapacity) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  Lock lock(store);
  if (!lock.ok() || index >= store->count) return 0;
  // The sets are kept by id, so the index must be translated first.
  int id = store->values[index].id;
  return Bit(store->system_ids, id) || Bit(store->active_ids, id) ? 1 : 0;
}

// Calls back in name order for the records whose ids are set. A result other than 0 stops the walk
// and is returned. The callback runs with the lock held and receives a pointer into the table, so
// it must not add names: the shift would move records under the loop.
int iterate_trove_values(trove* store, int64_t time, const trove_id_set* ids, trove_value_callback callback,
                         void* user) {
  if (store == nullptr || ids == nullptr || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  for (int i = 0; i < store->count; ++i) {
    const trove_value& v = store->values[i];
    if (!Bit(*ids, v.id)) continue;
    int result = callback(store, v.name, v.id, &v, 0, time, user);
    if (result != 0) return result;
  }
  return 0;
}

// Collects the changes behind one signal. The out set gets all changed ids, the callback just
// those in the system or active set: with 1 and 2 changed and 2 active, out holds both and the
// callback sees 2. The mark of an id nobody listens to is dropped, not kept for later.
int get_trove_changes(trove* store, trove_value_callback callback, int64_t time, void* user, trove_id_set* out) {
  if (store == nullptr || callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  trove_id_set deliver{};
  {
    Lock lock(store);
    if (!lock.ok()) return kPruliInvalid;
    trove_id_set changed = store->changed_ids;
    if (out != nullptr) *out = changed;
    // The marks and the signalled flag are cleared under one lock, so a set that comes afterwards
    // marks and signals anew.
    store->changed_ids = trove_id_set{};
    store->flags &= ~kTroveChangeSignalled;
    for (int i = 0; i < 4; ++i) {
      deliver.words[i] = changed.words[i] & (store->system_ids.words[i] | store->active_ids.words[i]);
    }
  }
  // The inner block has released the lock, and the walk takes its own. A value set in between is
  // delivered in its newer form and signalled again too.
  return iterate_trove_values(store, time, &deliver, callback, user);
}

// Replaces both listening sets. The active set is also an output: while the store is paused it is
// saved for the resume and handed back empty, and system ids go on being heard.
int set_active_trove_ids(trove* store, trove_id_set* active, const trove_id_set* system, trove_id_set* out_toggled) {
  if (store == nullptr || active == nullptr || system == nullptr) return PRULI_REPORT(kPruliInvalid);
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  trove_id_set old_active = store->active_ids;
  trove_id_set old_system = store->system_ids;
  if (store->flags & kTrovePaused) {
    store->saved_active_ids = *active;
    *active = trove_id_set{};
  }
  store->active_ids = *active;
  store->system_ids = *system;
  if (out_toggled != nullptr) {
    for (int i = 0; i < 4; ++i) {
      // Compares the unions, so an id that moves from active to system does not count as toggled.
      // Going from active 1 and 2 to active 2 and system 3 gives 1 and 3.
      out_toggled->words[i] =
          (store->active_ids.words[i] | store->system_ids.words[i]) ^ (old_active.words[i] | old_system.words[i]);
    }
  }
  return 0;
}

int set_trove_state(trove* store, int paused) {
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool is_paused = (store->flags & kTrovePaused) != 0;
  // A repeated pause must stop here: it would save the emptied active set over the one to be
  // restored.
  if ((paused != 0) == is_paused) return 0;
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  if (paused != 0) {
    store->flags |= kTrovePaused;
    // Must be saved before the set is cleared. Changes collected during the pause reach system
    // listeners alone.
    store->saved_active_ids = store->active_ids;
    store->active_ids = trove_id_set{};
  } else {
    store->flags &= ~kTrovePaused;
    store->active_ids = store->saved_active_ids;
    store->saved_active_ids = trove_id_set{};
  }
  return 0;
}

int reset_trove(trove* store) {
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  store->active_ids = trove_id_set{};
  store->changed_ids = trove_id_set{};
  // Ends a pause, opens a closed store and forgets a pending signal, in step with the changed set
  // cleared above. Names, values and the system set stay.
  store->flags = 0;
  int kept = 0;
  for (int i = 0; i < store->count; ++i) {
    // Drops records with an empty name and closes the gaps in place. Records move towards the
    // front alone, so none is overwritten before it is read, the order holds and ids stay as they
    // were.
    if (store->values[i].name[0] == '\0') continue;
    if (kept != i) store->values[kept] = store->values[i];
    ++kept;
  }
  store->count = kept;
  return 0;
}

// Adds the name with an empty value so that it can be set after the store is closed. The closed
// flag is not asked here, and a name already present counts as success.
int trove_add_to_allow_list(trove* store, const char* name) {
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  int length = NameLength(name);
  if (length < 1 || length >= kTroveNameSize) return PRULI_REPORT(kPruliInvalid);
  Lock lock(store);
  if (!lock.ok()) return kPruliInvalid;
  int position;
  if (Find(store, name, length, &position) != nullptr) return 0;
  return insert_trove_value(store, name, length, position);
}

int print_trove_value(trove* store, const char* name, int id, const trove_value* value, int reserved, int64_t time,
                      void* user) {
  (void)store;
  (void)id;
  (void)reserved;
  (void)time;
  (void)user;
  if (name == nullptr || value == nullptr) return PRULI_REPORT(kPruliInvalid);
  const trove_value_block& b = value->block;
  // Puts the bytes together with the lowest first: 0x34, 0x12 gives 0x1234.
  uint16_t u16 = static_cast<uint16_t>(b.value[0] | (b.value[1] << 8));
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  for (int i = 7; i >= 0; --i) u64 = (u64 << 8) | b.value[i];
  u32 = static_cast<uint32_t>(u64);
  float f;
  // Copies the bits, because a converting cast would turn the integer's number into a float
  // instead.
  pruli_memcpy(&f, &u32, sizeof(f));
  switch (b.type) {
    case kTroveU8:
      // The width of 65 sets the names flush right, so the values line up in a column.
      console_printf("%*s  %u", 65, name, static_cast<unsigned>(b.value[0]));
      break;
    case kTroveU16:
      console_printf("%*s  %u", 65, name, static_cast<unsigned>(u16));
      break;
    case kTroveU32:
      console_printf("%*s  %u", 65, name, static_cast<unsigned>(u32));
      break;
    case kTroveS32:
      console_printf("%*s  %d", 65, name, static_cast<int>(static_cast<int32_t>(u32)));
      break;
    case kTroveU64:
      console_printf("%*s  %llu", 65, name, static_cast<unsigned long long>(u64));
      break;
    case kTroveFloat:
      console_printf("%*s  %f", 65, name, static_cast<double>(f));
      break;
    default:
      console_printf("%*s  undefined", 65, name);
      break;
  }
  return 0;
}

// Decides what counts as a change for set_trove_value. Timestamps are left out, or a repeated
// value with a new time would count as different.
int is_trove_value_equal(const trove_value* stored, const trove_value_block* block) {
  if (stored == nullptr || block == nullptr) return 0;
  const trove_value_block& a = stored->block;
  // An undefined value equals nothing, not even another undefined one. Equal bytes under different
  // types differ too, such as 5 as U32 and as S32.
  if (a.type == kTroveUndefined || block->type == kTroveUndefined || a.type != block->type) return 0;
  int width;
  switch (a.type) {
    case kTroveU8:
      width = 1;
      break;
    case kTroveU16:
      width = 2;
      break;
    case kTroveU32:
    case kTroveS32:
      width = 4;
      break;
    case kTroveU64:
      width = 8;
      break;
    case kTroveFloat: {
      float x;
      float y;
      pruli_memcpy(&x, a.value, sizeof(x));
      pruli_memcpy(&y, block->value, sizeof(y));
      bool x_nan = x != x;
      bool y_nan = y != y;
      // NAN never equals itself in plain arithmetic. Treating two as equal keeps a value stuck at
      // NAN from being marked again on each set.
      if (x_nan || y_nan) return x_nan && y_nan ? 1 : 0;
      // The difference of two equal infinities is NAN and would fail the test below, so they are
      // compared directly.
      if (IsInf(x) || IsInf(y)) return x == y ? 1 : 0;
      float d = x - y;
      if (d < 0) d = -d;
      // The tolerance is absolute: 1.0 and 1.000005 are equal, 1.0 and 1.0001 are not. Near 240
      // neighbouring floats lie about 0.000015 apart, so there just identical values are equal.
      return d < 1e-5f ? 1 : 0;
    }
    default:
      return 0;
  }
  // Compares the bytes the type uses, so leftovers behind them don't matter.
  return pruli_memcmp(a.value, block->value, width) == 0 ? 1 : 0;
}

// A null set or an id out of range gives 0, the same answer as a clear bit.
int is_trove_id_set(const trove_id_set* ids, int id) {
  if (ids == nullptr || !ValidIdArgument(id)) return 0;
  return Bit(*ids, id) ? 1 : 0;
}

int is_trove_id_active(trove* store, int id) { return store != nullptr ? is_trove_id_set(&store->active_ids, id) : 0; }

int is_trove_system_id_active(trove* store, int id) {
  return store != nullptr ? is_trove_id_set(&store->system_ids, id) : 0;
}

// Changes the caller's own set without the store or its lock; it takes effect once handed to
// set_active_trove_ids.
int trove_enable_id(trove_id_set* ids, int id, int on) {
  if (ids == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (id < 0) return PRULI_REPORT(kPruliInvalid);
  if (id >= kTroveCapacity) return PRULI_REPORT(kPruliTooLarge);
  SetBit(ids, id, on != 0);
  return 0;
}

void trove_combine_ids(trove_id_set* target, const trove_id_set* source) {
  if (target == nullptr || source == nullptr) return;
  for (int i = 0; i < 4; ++i) target->words[i] |= source->words[i];
}

void trove_enable_all_ids(trove_id_set* ids) {
  if (ids == nullptr) return;
  for (int i = 0; i < 4; ++i) ids->words[i] = 0xFFFFFFFFu;
}

int trove_mask_is_any_id_set(const trove_id_set* ids) {
  if (ids == nullptr) return 0;
  return (ids->words[0] | ids->words[1] | ids->words[2] | ids->words[3]) != 0 ? 1 : 0;
}

int trove_mask_is_any_listened_id_changed(const trove_id_set* listened, const trove_id_set* changed) {
  if (listened == nullptr || changed == nullptr) return 0;
  for (int i = 0; i < 4; ++i) {
    if (listened->words[i] & changed->words[i]) return 1;
  }
  return 0;
}

// Wraps a raw value in a block and sets it in the context's store. The type decides how many bytes
// are read, so the pointer needs to cover that width and no more.
int set_trove_value_callback(gluecontext* ctx, const char* name, const void* value, int type, int mode,
                             uint64_t reserved) {
  (void)reserved;
  if (value == nullptr) return PRULI_REPORT(kPruliInvalid);
  // The timestamp stays 0, so set_trove_value fills in the current time.
  trove_value_block block{};
  const auto* bytes = static_cast<const uint8_t*>(value);
  switch (type) {
    case kTroveU8:
      block.value[0] = bytes[0];
      break;
    case kTroveU16:
      pruli_memcpy(block.value, bytes, 2);
      break;
    case kTroveU32:
    case kTroveS32:
    case kTroveFloat:
      pruli_memcpy(block.value, bytes, 4);
      break;
    case kTroveU64:
      pruli_memcpy(block.value, bytes, 8);
      break;
    default:
      return PRULI_REPORT(kPruliInvalid);
  }
  block.type = static_cast<uint8_t>(type);
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  // set_trove_value locks the same mutex again inside this lock, so the mutex must allow nested
  // locking by one thread.
  if (glueLockMultithreadingMutex(ctx) != 0) return PRULI_REPORT(kPruliInvalid);
  int result = set_trove_value(store, name, &block, mode, nullptr);
  glueUnlockMultithreadingMutex(ctx);
  // A closed store's refusal is passed on as it is, so the caller can tell it from the other
  // errors, which all become kPruliInvalid.
  if (result == 0 || result == kPruliNotPermitted) return result;
  return PRULI_REPORT(kPruliInvalid);
}

int trove_permission_callback(gluecontext* ctx, const char* name) {
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  if (glueLockMultithreadingMutex(ctx) != 0) return PRULI_REPORT(kPruliInvalid);
  // Locks a second time inside, as in the callback above. A name that already exists is a success
  // here.
  int result = trove_add_to_allow_list(store, name);
  glueUnlockMultithreadingMutex(ctx);
  return result == 0 ? 0 : PRULI_REPORT(kPruliInvalid);
}

// For callers that must not fail: a refusal by a closed store is returned quietly, but other
// errors are fatal and name the value. The lock is left to set_trove_value.
int set_and_send_trove_value(gluecontext* ctx, const char* name, const trove_value_block* block, int mode) {
  auto* store = static_cast<trove*>(glueGetTrove(ctx));
  if (store == nullptr) return PRULI_REPORT(kPruliInvalid);
  int result = set_trove_value(store, name, block, mode, nullptr);
  if (result == 0 || result == kPruliNotPermitted) return result;
  return PRULI_FATAL(kPruliInvalid, "Failed to set trove value", name, nullptr);
}

}  // extern "C"
