/*
 * Looks up headers, symbols and dynamic entries in the raw bytes of a test ELF32 image, and
 * supplies host functions that run in place of the lifecycle nanoapp's own. The lookups start at
 * the file header and follow its offsets, so tests can compare an image with its tables or patch
 * it at a returned offset. MapLifecycleNanoapp ties symbol addresses to the host functions, which
 * record their calls in globals that tests reach through the accessors. Those globals are shared
 * by all tests in the process, so each mapping resets them.
 */
#include "fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "chre/loader/loaded_code.h"
#include "chre/loader/nanoapp_loader.h"
#include "gtest/gtest.h"

namespace chre_loader_test {

namespace elf32 = chre::elf32;

namespace {

elf32::Header HeaderOf(const Bytes& elf) { return Get<elf32::Header>(elf, 0); }

elf32::SectionHeader SectionAt(const Bytes& elf, size_t index) {
  const auto header = HeaderOf(elf);
  return Get<elf32::SectionHeader>(elf, header.shoff + index * sizeof(elf32::SectionHeader));
}

}  // namespace

// Section names are offsets into the string table that the header's shstrndx selects. A missing
// name records a nonfatal failure, so the caller goes on with a zeroed header.
elf32::SectionHeader Section(const Bytes& elf, const std::string& name) {
  const auto header = HeaderOf(elf);
  const auto names = SectionAt(elf, header.shstrndx);
  for (size_t i = 0; i < header.shnum; ++i) {
    const auto section = SectionAt(elf, i);
    if (name == reinterpret_cast<const char*>(elf.data() + names.offset + section.name)) {
      return section;
    }
  }
  ADD_FAILURE() << "no section " << name;
  return {};
}

uint32_t SymbolValue(const Bytes& elf, const std::string& name) {
  const auto symtab = Section(elf, ".symtab");
  const auto strtab = Section(elf, ".strtab");
  for (size_t at = 0; at < symtab.size; at += sizeof(elf32::Symbol)) {
    const auto symbol = Get<elf32::Symbol>(elf, symtab.offset + at);
    if (name == reinterpret_cast<const char*>(elf.data() + strtab.offset + symbol.name)) {
      return symbol.value;
    }
  }
  ADD_FAILURE() << "no symbol " << name;
  return 0;
}

// Returns the offset and not the header, so a test can overwrite fields in place with Put.
size_t ProgramHeaderOffset(const Bytes& elf, uint32_t type) {
  const auto header = HeaderOf(elf);
  for (size_t i = 0; i < header.phnum; ++i) {
    const size_t offset = header.phoff + i * sizeof(elf32::ProgramHeader);
    if (Get<elf32::ProgramHeader>(elf, offset).type == type) return offset;
  }
  ADD_FAILURE() << "no program header of type " << type;
  return 0;
}

// The table is found through its program header, not by section name, and the result is again a
// file offset that can be patched.
size_t DynamicEntryOffset(const Bytes& elf, int32_t tag) {
  const auto dynamic = Get<elf32::ProgramHeader>(elf, ProgramHeaderOffset(elf, elf32::kPtDynamic));
  for (size_t at = 0; at < dynamic.filesz; at += sizeof(elf32::Dyn)) {
    if (Get<elf32::Dyn>(elf, dynamic.offset + at).tag == tag) return dynamic.offset + at;
  }
  ADD_FAILURE() << "no dynamic entry " << tag;
  return 0;
}

// Gives an account of the relocations that is independent of the loader, by parsing the output of
// the ARM readelf.
std::vector<Relocation> ReadelfRelocations(const std::string& fixture) {
  const std::string command =
      std::string(VEK_ARM_READELF) + " -rW " + CHRE_LOADER_FIXTURE_DIR + "/" + fixture;
  FILE* pipe = popen(command.c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  std::vector<Relocation> relocations;
  char line[512];
  while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr) {
    // " Offset     Info    Type            Sym.Value  Sym. Name"
    unsigned offset = 0, info = 0;
    char type[64] = {}, value[64] = {}, name[256] = {};
    const int fields =
        std::sscanf(line, "%8x %8x %63s %63s %255s", &offset, &info, type, value, name);
    // Headings and blank lines don't begin with two hex numbers and a type, so they drop out here.
    if (fields < 3 || std::strncmp(type, "R_ARM_", 6) != 0) continue;
    // The low 8 bits of info are the type and the rest is the symbol index: 0x00000517 gives type
    // 0x17, symbol 5. A line without a symbol has only three fields.
    relocations.push_back({offset, static_cast<uint8_t>(info & 0xFF), fields == 5 ? name : ""});
  }
  if (pipe != nullptr) pclose(pipe);
  return relocations;
}

// --- The lifecycle nanoapp's stand-ins ---

namespace {

// Decimal digits keep the order of calls: constructor, exit callback, destructor gives 1, 12, 123.
uint32_t gTrace = 0;
uint32_t gEventSum = 0;
bool gStartResult = true;
uint32_t gOnExitAddress = 0;

void OnExit() { gTrace = gTrace * 10 + 2; }

void Constructor() {
  gTrace = gTrace * 10 + 1;
  // The image's constructor calls its imported atexit with its own function.
  auto* atexitFunction = reinterpret_cast<int (*)(void (*)())>(
      chre::dlsym(reinterpret_cast<void*>(chre::NanoappLoader::kExportedSymbolsHandle), "atexit"));
  // The callback is passed as an address in the loaded image, link-time value plus load bias, as
  // the real constructor would pass it, and not as the host's OnExit.
  atexitFunction(reinterpret_cast<void (*)()>(uintptr_t{gOnExitAddress + chre::currentLoadBias()}));
}

void Destructor() { gTrace = gTrace * 10 + 3; }

std::function<void()> gStartHook;

bool Start() {
  // The hook runs before the result is read, so it can still change StartResult().
  if (gStartHook) gStartHook();
  return gStartResult;
}

void HandleEvent(uint32_t /*sender*/, uint16_t eventType, const void* /*data*/) {
  gEventSum += eventType;
}

void End() {}

}  // namespace

uint32_t& Trace() { return gTrace; }
uint32_t& EventSum() { return gEventSum; }
bool& StartResult() { return gStartResult; }
std::function<void()>& StartHook() { return gStartHook; }

// Call this before setting StartResult() or StartHook(), since both are reset here. The previous
// code map is cleared too.
void MapLifecycleNanoapp(const Bytes& elf) {
  gTrace = 0;
  gEventSum = 0;
  gStartResult = true;
  gStartHook = nullptr;
  gOnExitAddress = SymbolValue(elf, "fixtureOnExit");
  chre::clearLoadedCodeMap();
  chre::mapLoadedCode(SymbolValue(elf, "fixtureConstructor"),
                      reinterpret_cast<void*>(&Constructor));
  chre::mapLoadedCode(SymbolValue(elf, "fixtureOnExit"), reinterpret_cast<void*>(&OnExit));
  chre::mapLoadedCode(SymbolValue(elf, "fixtureDestructor"), reinterpret_cast<void*>(&Destructor));
  chre::mapLoadedCode(SymbolValue(elf, "nanoappStart"), reinterpret_cast<void*>(&Start));
  chre::mapLoadedCode(SymbolValue(elf, "nanoappHandleEvent"),
                      reinterpret_cast<void*>(&HandleEvent));
  chre::mapLoadedCode(SymbolValue(elf, "nanoappEnd"), reinterpret_cast<void*>(&End));
}

}  // namespace chre_loader_test
