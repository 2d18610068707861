#pragma once

// The test nanoapps built in the tree (CHRE_LOADER_FIXTURE_DIR), what their
// own tables say, and edits that damage an image for refusal tests.

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chre/loader/elf32.h"

namespace chre_loader_test {

using Bytes = std::vector<uint8_t>;

// "lifecycle_nanoapp.so", "large_nanoapp.so.signed", ...
Bytes ReadFixture(const std::string& name);

// The value of `name` in the image's full symbol table (.symtab, with
// static functions); fails the test when absent.
uint32_t SymbolValue(const Bytes& elf, const std::string& name);

// A section header by name; fails the test when absent.
chre::elf32::SectionHeader Section(const Bytes& elf, const std::string& name);

// File offset of the first program header of `type`.
size_t ProgramHeaderOffset(const Bytes& elf, uint32_t type);

// File offset of the dynamic entry with `tag`; fails when absent.
size_t DynamicEntryOffset(const Bytes& elf, int32_t tag);

// One line of `readelf -r`.
struct Relocation {
  uint32_t offset;
  uint8_t type;
  std::string symbol;  // empty for none
};
std::vector<Relocation> ReadelfRelocations(const std::string& fixture);

template <typename T>
T Get(const Bytes& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof(T));
  return value;
}
template <typename T>
void Put(Bytes& bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof(T));
}

// Maps the lifecycle nanoapp's functions to host stand-ins. Its static
// constructor registers an exit callback through the exported atexit; each
// lifecycle call appends one digit to Trace() (constructor 1, exit callback 2,
// destructor 3). The event entry adds the event type to EventSum().
void MapLifecycleNanoapp(const Bytes& elf);
uint32_t& Trace();
uint32_t& EventSum();
bool& StartResult();
// Runs inside the start entry point's stand-in.
std::function<void()>& StartHook();

}  // namespace chre_loader_test
