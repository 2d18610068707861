#pragma once

// The loader of nanoapp binaries: ARM ELF shared objects (32-bit, REL
// relocations) sent by the host. create() checks the headers, copies the
// loadable segments into executable memory, applies the relocations, binds
// the imports against the runtime's exported symbols and runs the static
// constructors; destroy() runs the exit callbacks and static destructors and
// frees the memory.
//
// The image is untrusted: every header, section, string, symbol index and
// relocation target is checked against the image's length and the mapped
// span, and a binary that fails a check is refused (logged, null) without a
// read or write outside either. Only the delete overrides, and atexit outside
// static initialisation, stop the firmware.
//
// Runs on the event-loop thread. One loader at a time runs static
// constructors (a process-wide mark). Calls into the image go through
// callLoadedCode (chre/loader/loaded_code.h).

#include <cstddef>
#include <cstdint>

#include "chre/loader/elf32.h"
#include "chre/util/dynamic_vector.h"
#include "chre/util/non_copyable.h"

namespace chre {

// A name that loaded nanoapps may import and the runtime's function behind it.
struct ExportedSymbol {
  const char* name;
  void* address;
};

// The board's extensions of the nanoapp API that loaded nanoapps may import
// (table 2 of the exports), defined by the board's extension library; an
// image without it exports none.
size_t boardExtensionExports(const ExportedSymbol** symbols);

struct AtExitCallback {
  uintptr_t function;  // loaded address
  void* argument;
  bool isCxaAtexit;  // called with `argument`
};

class NanoappLoader : public NonCopyable {
 public:
  // The dlsym handle that searches the runtime's exported symbols.
  static constexpr uintptr_t kExportedSymbolsHandle = 0xFFFFFFFF;

  struct LoadableSegment {
    uintptr_t destination;
    uint32_t memorySize;
    uint32_t flags;
  };

  struct MemoryMapping {
    DynamicVector<LoadableSegment> segments;
    uint8_t* binaryBase = nullptr;
    uint32_t startingVirtualAddress = 0;
    size_t memorySpan = 0;
    bool mapIntoTcm = false;
    // binaryBase - startingVirtualAddress, in the image's 32-bit space.
    uint32_t loadBias() const;
  };

  // Null (logged) when the image is null or refused.
  static NanoappLoader* create(const void* image, size_t imageLength, bool mapIntoTcm);
  // Closes and frees the loader; null does nothing.
  static void destroy(NanoappLoader* loader);

  // The loaded address of the nanoapp's own dynamic symbol `name` (whole
  // name); 0 when it is absent or undefined.
  uintptr_t findSymbolByName(const char* name) const;

  // The runtime's function for an exported name (exact match), or null.
  static void* findExportedSymbol(const char* name);
  // The 32-bit word the loader writes into an image for that export (the
  // function's address on the MCU; on the host, a stand-in address below
  // 4 GiB that names it). 0 when the name is not exported.
  static uint32_t exportedSymbolWord(const char* name);
  // Number of exported names in each table (0 the runtime's API and C
  // library, 1 the ARM EABI helpers, 2 the board's extensions).
  static size_t exportedTableSize(size_t table);
  static const char* exportedName(size_t table, size_t index);

  // Offset in the image and size of the tokenized-log database section;
  // both 0 when absent.
  void getTokenDatabaseSectionInfo(uint32_t* offset, size_t* size) const;

  // Whether [address, address + size) lies in the mapped span.
  bool isMapped(uintptr_t address, size_t size) const;
  const MemoryMapping& mapping() const { return mMapping; }
  uint32_t loadBias() const { return mMapping.loadBias(); }

  // The exported overrides of atexit and __cxa_atexit.
  static int atexitOverride(void (*function)());
  // Whether an image's static constructors are running (the overrides are
  // offered then only).
  static bool inStaticInitialization();
  static int cxaAtexitOverride(void (*function)(void*), void* argument, void* dso);

  ~NanoappLoader();

 private:
  NanoappLoader(const uint8_t* image, size_t imageLength, bool mapIntoTcm);

  bool open();
  void close();
  void freeAllocatedData();

  bool copyAndVerifyHeaders();
  bool verifyElfHeader();
  bool verifyProgramHeaders();
  bool verifySectionHeaders();
  bool verifyDynamicTables();
  bool createMappings();
  bool fixRelocations();
  bool resolveGot();
  bool callInitArray();
  void callFiniArray();

  bool readProgramHeader(size_t index, elf32::ProgramHeader* header) const;
  const elf32::SectionHeader* findSectionByName(const char* name, size_t compareLength) const;
  const char* sectionName(const elf32::SectionHeader& section) const;
  bool readSymbol(size_t index, elf32::Symbol* symbol) const;
  const char* symbolName(const elf32::Symbol& symbol) const;
  // The word an import or own symbol resolves to; 0 (logged) when neither.
  uint32_t resolveData(size_t symbolIndex);
  // The mapped address of an image address range, or null outside the span.
  uint8_t* mapped(uint32_t imageAddress, size_t size) const;
  bool findDynamicEntry(int32_t tag, uint32_t* value, bool* found) const;
  bool applyRelocations(uint32_t tableAddress, uint32_t tableSize, bool jumpSlots);

  const uint8_t* const mImage;
  const size_t mImageLength;
  elf32::Header mHeader{};
  elf32::SectionHeader* mSectionHeaders = nullptr;
  size_t mNumSectionHeaders = 0;
  char* mSectionNames = nullptr;
  size_t mSectionNamesSize = 0;
  const char* mDynamicStringTable = nullptr;
  size_t mDynamicStringTableSize = 0;
  const uint8_t* mDynamicSymbolTable = nullptr;
  size_t mDynamicSymbolTableSize = 0;
  const elf32::SectionHeader* mTokenDatabase = nullptr;
  MemoryMapping mMapping;
  DynamicVector<AtExitCallback> mAtExitCallbacks;
  bool mFailedAtExitRegistration = false;
  // Offsets of .fini_array kept past freeAllocatedData (for close).
  uint32_t mFiniArrayAddress = 0;
  uint32_t mFiniArraySize = 0;
  bool mClosed = false;
};

// The dynamic-linking interface for the platform part and for nanoapps.
// The image length bounds every read of the image.
void* dlopenbuf(const void* image, size_t imageLength, bool mapIntoTcm);
// Handle kExportedSymbolsHandle searches the exported table; any other
// handle that nanoapp's own dynamic symbols. Null (logged) when not found.
void* dlsym(void* handle, const char* symbol);
// 0, or -1 for a null handle.
int dlclose(void* handle);

}  // namespace chre
