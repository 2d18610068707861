#pragma once

// The runtime's API as loaded code reaches it on the host's emulated core:
// one entry for every exported symbol, naming how each argument crosses
// between the core's 32-bit layout and the runtime's, and one translator
// for every kind of event the runtime delivers. The emulator checks every
// pointer over its whole extent (and its direction: written only where the
// nanoapp may write) before the runtime's function runs, writes records
// back in the core's layout, and copies event data where the core reads it.
//
// The board adds the entries of its extensions (boardExtensionApi) and the
// events they post (boardExtensionEvents).

#include <cstddef>
#include <cstdint>

namespace chre {

// What the emulator offers a record's translator: checks against the
// calling nanoapp's memory, and room the core can read for data the runtime
// hands back (event data until the handler returns; an API call's answer
// until the nanoapp's next call that answers with one).
class GuestMemory {
 public:
  // Whether [address, address + size) lies in memory the nanoapp may read
  // (its own, another loaded nanoapp's it was handed, the core's copies).
  virtual bool Readable(uint32_t address, size_t size) const = 0;
  // Whether it lies in memory the nanoapp may write (its image, its heap
  // blocks, its stack).
  virtual bool Writable(uint32_t address, size_t size) const = 0;
  // Copies `size` bytes into the current room; their address for the core,
  // 0 when the room is full (size 0: 0).
  virtual uint32_t Place(const void* bytes, size_t size) = 0;
  // A text the core can read for as long as it runs (sensor names and the
  // like), copied once; 0 when the room for texts is full.
  virtual uint32_t Intern(const char* text) = 0;
  // Reads or writes the core's memory at a checked address.
  static void* At(uint32_t address) { return reinterpret_cast<void*>(uintptr_t{address}); }

 protected:
  ~GuestMemory() = default;
};

// A record whose layout differs between the core and the runtime (it holds
// pointers), or whose length depends on its content.
struct LoadedRecord {
  const char* name;
  uint16_t guestSize;  // bytes of its fixed part in the core's layout
  uint16_t hostSize;   // bytes of the runtime's record (at most 256)
  // Reads the nanoapp's record at `guest` (its fixed part checked readable)
  // into `host`; checks what it points to. False: `reason` says why.
  bool (*in)(GuestMemory& memory, uint32_t guest, void* host, const char** reason);
  // Writes the runtime's answer at `guest` (checked writable), field by
  // field; texts and arrays it points to are copied where the core reads
  // them. False: `reason` says why.
  bool (*out)(GuestMemory& memory, const void* host, uint32_t guest, const char** reason);
  // The runtime reads the nanoapp's record where it lies (one layout on
  // both sides, its length given by its content): `in` only checks it.
  bool byReference = false;
};

enum class LoadedArg : uint8_t {
  kNone,       // past the last argument
  kWord,       // an integer scalar of `size` bits (0: 32)
  kBool,       // a bool (the low byte of its word, as 0 or 1)
  kLong,       // a 64-bit scalar in an aligned register pair
  kFloat,      // in the next free single-precision register
  kDouble,     // in the next free double-precision register
  kCookie,     // a pointer the runtime never reads, handed back as it came
  kCallback,   // a function of the nanoapp that the runtime calls later
  kAddress,    // the loaded address of the nanoapp's own code (exit callbacks)
  kInstance,   // a nanoapp instance id (16 bits; the runtime asserts on more)
  kCharacter,  // an unsigned char or EOF (the C library reads a table by it)
  kEnum,       // an enumerator of a C enum whose values fit in `size` bits
  kIn,         // bytes the runtime reads (the same layout on both sides)
  kOut,        // bytes the runtime writes (the same layout on both sides)
  kText,       // a NUL-terminated text, at most `lengthArgument` bytes if set
  kRecordIn,   // a record translated into the runtime's layout
  kRecordOut,  // a record written in the core's layout from the runtime's
  kFormat,     // a printf format and its variable arguments (last)
  kVaList,     // a printf format and a va_list
};

struct LoadedArgument {
  LoadedArg kind = LoadedArg::kNone;
  // kIn, kOut: the argument that counts the elements (-1: `size` bytes);
  // kText: the argument that bounds it (-1: its memory bounds it).
  int8_t lengthArgument = -1;
  // kIn, kOut: the fixed size in bytes, or the bytes of one element;
  // kWord: its bits (0: 32); kEnum: the bits its values fit in;
  // kInstance: 1 when it names an event's target (the system's 0 is none).
  uint16_t size = 0;
  const LoadedRecord* record = nullptr;
  // A null pointer reaches the runtime as null (it means "none" there);
  // otherwise null is a bad pointer.
  bool nullable = false;
};

enum class LoadedHandling : uint8_t {
  kCall,         // the runtime's function runs
  kUnsupported,  // a service this firmware does not offer: answers 0 and
                 // never runs the runtime's stand-in
  kHeapAlloc,    // the core's own heap
  kHeapFree,
  kDlsym,       // the exported table only, answering the export's slot
  kStaticInit,  // offered while the image's static constructors run only;
                // otherwise stops the nanoapp
  kForbidden,   // stops the nanoapp (the runtime's function would stop the
                // firmware)
};

constexpr size_t kMaxLoadedArguments = 8;

struct LoadedApi {
  const char* name;
  // v void, b bool, c signed char, u unsigned char, i 32-bit, l 64-bit,
  // p pointer (null when out of the core's reach), f float, d double.
  char result;
  LoadedArgument arguments[kMaxLoadedArguments];
  LoadedHandling handling = LoadedHandling::kCall;
};

// An event kind (types first..last) and how its data reaches the core.
struct LoadedEvent {
  uint16_t first;
  uint16_t last;
  const char* name;
  // The data as the core reads it (`data` is not null); false: the event
  // is not delivered.
  bool (*translate)(GuestMemory& memory, uint16_t eventType, const void* data, uint32_t* guest);
};

// Builders for the tables.
namespace loaded_api {
constexpr LoadedArgument kWord{LoadedArg::kWord};
constexpr LoadedArgument kByte{LoadedArg::kWord, -1, 8};
constexpr LoadedArgument kHalf{LoadedArg::kWord, -1, 16};
constexpr LoadedArgument kBool{LoadedArg::kBool};
constexpr LoadedArgument kLong{LoadedArg::kLong};
constexpr LoadedArgument kFloat{LoadedArg::kFloat};
constexpr LoadedArgument kDouble{LoadedArg::kDouble};
constexpr LoadedArgument kCookie{LoadedArg::kCookie};
constexpr LoadedArgument kCallback{LoadedArg::kCallback};
constexpr LoadedArgument kAddress{LoadedArg::kAddress};
constexpr LoadedArgument kFormat{LoadedArg::kFormat};
constexpr LoadedArgument kVaList{LoadedArg::kVaList};
constexpr LoadedArgument kText{LoadedArg::kText};
constexpr LoadedArgument kInstance{LoadedArg::kInstance};
constexpr LoadedArgument kTargetInstance{LoadedArg::kInstance, -1, 1};
constexpr LoadedArgument kCharacter{LoadedArg::kCharacter};
constexpr LoadedArgument Enum(uint16_t bits) { return {LoadedArg::kEnum, -1, bits}; }
constexpr LoadedArgument In(int8_t lengthArgument, uint16_t elementSize = 1) {
  return {LoadedArg::kIn, lengthArgument, elementSize};
}
constexpr LoadedArgument InFixed(uint16_t size) { return {LoadedArg::kIn, -1, size}; }
constexpr LoadedArgument Out(int8_t lengthArgument, uint16_t elementSize = 1) {
  return {LoadedArg::kOut, lengthArgument, elementSize};
}
constexpr LoadedArgument OutFixed(uint16_t size) { return {LoadedArg::kOut, -1, size}; }
constexpr LoadedArgument TextUpTo(int8_t boundArgument) {
  return {LoadedArg::kText, boundArgument};
}
constexpr LoadedArgument RecordIn(const LoadedRecord& record, bool nullable = false) {
  return {LoadedArg::kRecordIn, -1, 0, &record, nullable};
}
constexpr LoadedArgument RecordOut(const LoadedRecord& record) {
  return {LoadedArg::kRecordOut, -1, 0, &record};
}
}  // namespace loaded_api

// The whole API loaded code reaches: the runtime's table, then the board's.
// Null when `name` has no entry (the emulator then stops the caller).
const LoadedApi* findLoadedApi(const char* name);
size_t loadedApiCount();
const LoadedApi& loadedApiAt(size_t index);

// The event kind of `eventType`, or null.
const LoadedEvent* findLoadedEvent(uint16_t eventType);

// The board's entries (weak: none without extensions).
size_t boardExtensionApi(const LoadedApi** entries);
size_t boardExtensionEvents(const LoadedEvent** events);

}  // namespace chre
