#include "chre/loader/nanoapp_loader.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "chre/loader/loaded_code.h"
#include "chre/platform/assert.h"
#include "chre/platform/log.h"
#include "chre/platform/memory.h"
#include "chre/target_platform/cache.h"

namespace chre {
namespace {

constexpr char kDynstrName[] = ".dynstr";
constexpr char kDynsymName[] = ".dynsym";
constexpr char kInitArrayName[] = ".init_array";
constexpr char kFiniArrayName[] = ".fini_array";
constexpr char kTokenDatabaseName[] = ".pw_tokenizer.entries";

// The loader running static constructors; atexit registers with it.
NanoappLoader* gStaticInitLoader = nullptr;

uint32_t ReadWord(const uint8_t* address) {
  uint32_t word;
  std::memcpy(&word, address, sizeof(word));
  return word;
}

void WriteWord(uint8_t* address, uint32_t word) { std::memcpy(address, &word, sizeof(word)); }

bool IsPowerOfTwo(uint32_t value) { return (value & (value - 1)) == 0; }

}  // namespace

uint32_t NanoappLoader::MemoryMapping::loadBias() const {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(binaryBase)) - startingVirtualAddress;
}

NanoappLoader::NanoappLoader(const uint8_t* image, size_t imageLength, bool mapIntoTcm)
    : mImage(image), mImageLength(imageLength) {
  mMapping.mapIntoTcm = mapIntoTcm;
}

NanoappLoader::~NanoappLoader() {
  if (mMapping.binaryBase != nullptr) {
    forgetMappedImage(reinterpret_cast<uintptr_t>(mMapping.binaryBase));
    nanoappBinaryFree(mMapping.binaryBase);
  }
  freeAllocatedData();
}

NanoappLoader* NanoappLoader::create(const void* image, size_t imageLength, bool mapIntoTcm) {
  if (image == nullptr) {
    LOGE("Elf header must not be null");
    return nullptr;
  }
  void* storage = memoryAlloc(sizeof(NanoappLoader));
  if (storage == nullptr) {
    LOG_OOM();
    return nullptr;
  }
  auto* loader =
      new (storage) NanoappLoader(static_cast<const uint8_t*>(image), imageLength, mapIntoTcm);
  if (!loader->open()) {
    memoryFreeObject(loader);
    return nullptr;
  }
  return loader;
}

void NanoappLoader::destroy(NanoappLoader* loader) {
  if (loader == nullptr) return;
  loader->close();
  memoryFreeObject(loader);
}

bool NanoappLoader::open() {
  bool ok = false;
  if (!copyAndVerifyHeaders()) {
    LOGE("Failed to copy and verify elf headers");
  } else if (!createMappings()) {
    LOGE("Failed to create mappings");
  } else if (!fixRelocations()) {
    LOGE("Failed to fix relocations");
  } else if (!resolveGot()) {
    LOGE("Failed to resolve GOT");
  } else {
    wipeSystemCaches(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mMapping.binaryBase)),
                     static_cast<int32_t>(mMapping.memorySpan));
    if (!callInitArray()) {
      LOGE("Failed to perform static init");
    } else {
      ok = true;
    }
  }
  if (!ok) freeAllocatedData();
  return ok;
}

void NanoappLoader::close() {
  if (mClosed) return;
  mClosed = true;
  for (size_t i = mAtExitCallbacks.size(); i > 0; --i) {
    const AtExitCallback& callback = mAtExitCallbacks[i - 1];
    if (callback.isCxaAtexit) {
      callLoadedCode<void, void*>(callback.function, callback.argument);
    } else {
      callLoadedCode<void>(callback.function);
    }
  }
  mAtExitCallbacks.clear();
  callFiniArray();
  freeAllocatedData();
}

void NanoappLoader::freeAllocatedData() {
  memoryFree(mSectionHeaders);
  mSectionHeaders = nullptr;
  mNumSectionHeaders = 0;
  memoryFree(mSectionNames);
  mSectionNames = nullptr;
  mSectionNamesSize = 0;
  mDynamicStringTable = nullptr;
  mDynamicSymbolTable = nullptr;
  mTokenDatabase = nullptr;
}

// --- Headers ---

bool NanoappLoader::copyAndVerifyHeaders() {
  if (!verifyElfHeader()) {
    LOGE("ELF header is invalid");
    return false;
  }
  if (!verifyProgramHeaders()) {
    LOGE("Program headers are invalid");
    return false;
  }
  if (!verifySectionHeaders()) return false;
  if (!verifyDynamicTables()) {
    LOGE("Failed to verify dynamic tables");
    return false;
  }
  return true;
}

bool NanoappLoader::verifyElfHeader() {
  if (!elf32::Read(mImage, mImageLength, 0, &mHeader)) return false;
  return std::memcmp(mHeader.ident, elf32::kMagic, sizeof(elf32::kMagic)) == 0 &&
         mHeader.ehsize == sizeof(elf32::Header) &&
         mHeader.phentsize == sizeof(elf32::ProgramHeader) &&
         mHeader.shentsize == sizeof(elf32::SectionHeader) && mHeader.shstrndx < mHeader.shnum &&
         mHeader.version == elf32::kVersionCurrent && mHeader.machine == elf32::kMachineArm &&
         mHeader.type == elf32::kTypeSharedObject;
}

bool NanoappLoader::readProgramHeader(size_t index, elf32::ProgramHeader* header) const {
  return elf32::Read(mImage, mImageLength,
                     uint64_t{mHeader.phoff} + uint64_t{index} * sizeof(elf32::ProgramHeader),
                     header);
}

bool NanoappLoader::verifyProgramHeaders() {
  if (!elf32::InBounds(mHeader.phoff, uint64_t{mHeader.phnum} * sizeof(elf32::ProgramHeader),
                       mImageLength)) {
    LOGE("Program header table is outside the image");
    return false;
  }
  for (size_t i = 0; i < mHeader.phnum; ++i) {
    elf32::ProgramHeader header{};
    readProgramHeader(i, &header);
    if (header.type == elf32::kPtLoad) return true;
  }
  LOGE("No load segment found");
  return false;
}

bool NanoappLoader::verifySectionHeaders() {
  const uint64_t tableSize = uint64_t{mHeader.shnum} * sizeof(elf32::SectionHeader);
  if (!elf32::InBounds(mHeader.shoff, tableSize, mImageLength)) {
    LOGE("Section header table is outside the image");
    return false;
  }
  mSectionHeaders = static_cast<elf32::SectionHeader*>(memoryAlloc(tableSize));
  if (mSectionHeaders == nullptr) {
    LOG_OOM();
    return false;
  }
  std::memcpy(mSectionHeaders, mImage + mHeader.shoff, tableSize);
  mNumSectionHeaders = mHeader.shnum;

  const elf32::SectionHeader& names = mSectionHeaders[mHeader.shstrndx];
  if (!elf32::InBounds(names.offset, names.size, mImageLength)) {
    LOGE("Section name table is outside the image");
    return false;
  }
  mSectionNames = static_cast<char*>(memoryAlloc(names.size == 0 ? 1 : names.size));
  if (mSectionNames == nullptr) {
    LOG_OOM();
    return false;
  }
  std::memcpy(mSectionNames, mImage + names.offset, names.size);
  mSectionNamesSize = names.size;
  return true;
}

const char* NanoappLoader::sectionName(const elf32::SectionHeader& section) const {
  return elf32::StringAt(mSectionNames, mSectionNamesSize, section.name);
}

const elf32::SectionHeader* NanoappLoader::findSectionByName(const char* name,
                                                             size_t compareLength) const {
  for (size_t i = 0; i < mNumSectionHeaders; ++i) {
    const char* candidate = sectionName(mSectionHeaders[i]);
    if (candidate != nullptr && std::strncmp(candidate, name, compareLength) == 0) {
      return &mSectionHeaders[i];
    }
  }
  return nullptr;
}

bool NanoappLoader::verifyDynamicTables() {
  for (const char* name : {kDynstrName, kDynsymName}) {
    if (findSectionByName(name, std::strlen(name)) == nullptr) {
      LOGE("Failed to find table %s", name);
      return false;
    }
  }
  return true;
}

// --- Mapping ---

uint8_t* NanoappLoader::mapped(uint32_t imageAddress, size_t size) const {
  if (mMapping.binaryBase == nullptr || imageAddress < mMapping.startingVirtualAddress) {
    return nullptr;
  }
  const uint64_t offset = imageAddress - mMapping.startingVirtualAddress;
  if (!elf32::InBounds(offset, size, mMapping.memorySpan)) return nullptr;
  return mMapping.binaryBase + offset;
}

bool NanoappLoader::isMapped(uintptr_t address, size_t size) const {
  const auto base = reinterpret_cast<uintptr_t>(mMapping.binaryBase);
  return mMapping.binaryBase != nullptr && address >= base &&
         elf32::InBounds(address - base, size, mMapping.memorySpan);
}

bool NanoappLoader::createMappings() {
  size_t first = mHeader.phnum;
  size_t last = 0;
  for (size_t i = 0; i < mHeader.phnum; ++i) {
    elf32::ProgramHeader header{};
    readProgramHeader(i, &header);
    if (header.type != elf32::kPtLoad) continue;
    if (first == mHeader.phnum) first = i;
    last = i;
  }
  if (first == mHeader.phnum) {
    LOGE("Unable to find any load segments in the binary");
    return false;
  }
  elf32::ProgramHeader firstHeader{}, lastHeader{};
  readProgramHeader(first, &firstHeader);
  readProgramHeader(last, &lastHeader);
  const uint64_t tableEnd =
      uint64_t{mHeader.phoff} + uint64_t{mHeader.phnum} * sizeof(elf32::ProgramHeader);
  if (firstHeader.offset > mHeader.phoff || firstHeader.filesz < tableEnd ||
      (firstHeader.align != 0 && !IsPowerOfTwo(firstHeader.align))) {
    LOGE("Load segment program header validation failed");
    return false;
  }

  mMapping.startingVirtualAddress =
      firstHeader.align == 0 ? firstHeader.vaddr : firstHeader.vaddr & ~(firstHeader.align - 1);
  const uint64_t end = uint64_t{lastHeader.vaddr} + lastHeader.memsz;
  if (end <= mMapping.startingVirtualAddress || end > UINT32_MAX) {
    LOGE("Load segment program header validation failed");
    return false;
  }
  mMapping.memorySpan = static_cast<size_t>(end - mMapping.startingVirtualAddress);
  mMapping.binaryBase =
      static_cast<uint8_t*>(nanoappBinaryAlloc(mMapping.memorySpan, firstHeader.align));
  if (mMapping.binaryBase == nullptr) {
    LOGE("Failed to allocate memory for nanoapp of size %zu", mMapping.memorySpan);
    return false;
  }
  // Image addresses are 32 bits wide: the block must be addressable by them.
  if (uint64_t{reinterpret_cast<uintptr_t>(mMapping.binaryBase)} + mMapping.memorySpan >
      UINT32_MAX) {
    LOGE("Nanoapp memory at %p is beyond 32-bit addresses", mMapping.binaryBase);
    nanoappBinaryFree(mMapping.binaryBase);
    mMapping.binaryBase = nullptr;
    return false;
  }
  std::memset(mMapping.binaryBase, 0, mMapping.memorySpan);
  noteMappedImage(reinterpret_cast<uintptr_t>(mMapping.binaryBase), mMapping.memorySpan,
                  mMapping.loadBias());

  for (size_t i = first; i <= last; ++i) {
    elf32::ProgramHeader header{};
    readProgramHeader(i, &header);
    if (header.type != elf32::kPtLoad) {
      LOGE("Non-loadable segment found between loadable segments");
      return false;
    }
    uint8_t* destination = mapped(header.vaddr, header.memsz);
    if (destination == nullptr || header.filesz > header.memsz ||
        !elf32::InBounds(header.offset, header.filesz, mImageLength)) {
      LOGE("Load segment %zu lies outside the image or the mapping", i);
      return false;
    }
    if (!mMapping.segments.push_back(LoadableSegment{reinterpret_cast<uintptr_t>(destination),
                                                     header.memsz, header.flags})) {
      LOG_OOM();
      return false;
    }
    std::memcpy(destination, mImage + header.offset, header.filesz);
    std::memset(destination + header.filesz, 0, header.memsz - header.filesz);
  }
  LOGD(
      "Totally %zu loadable Segments. Starting vAddr: 0x%llx, memory span: %zu, binary base "
      "addr: %p",
      mMapping.segments.size(), static_cast<unsigned long long>(mMapping.startingVirtualAddress),
      mMapping.memorySpan, mMapping.binaryBase);

  // The dynamic string and symbol tables are read from the mapped copy (the
  // caller's image may be gone once the nanoapp is open).
  const elf32::SectionHeader* dynstr = findSectionByName(kDynstrName, std::strlen(kDynstrName));
  const elf32::SectionHeader* dynsym = findSectionByName(kDynsymName, std::strlen(kDynsymName));
  mDynamicStringTable = reinterpret_cast<const char*>(mapped(dynstr->addr, dynstr->size));
  mDynamicSymbolTable = mapped(dynsym->addr, dynsym->size);
  if (mDynamicStringTable == nullptr || mDynamicSymbolTable == nullptr) {
    LOGE("Dynamic tables lie outside the mapping");
    return false;
  }
  mDynamicStringTableSize = dynstr->size;
  mDynamicSymbolTableSize = dynsym->size;
  mTokenDatabase = findSectionByName(kTokenDatabaseName, sizeof(kTokenDatabaseName));
  if (const elf32::SectionHeader* fini = findSectionByName(kFiniArrayName, 11)) {
    mFiniArrayAddress = fini->addr;
    mFiniArraySize = fini->size;
  }
  return true;
}

// --- Symbols and relocations ---

bool NanoappLoader::readSymbol(size_t index, elf32::Symbol* symbol) const {
  return mDynamicSymbolTable != nullptr &&
         elf32::Read(mDynamicSymbolTable, mDynamicSymbolTableSize,
                     uint64_t{index} * sizeof(elf32::Symbol), symbol);
}

const char* NanoappLoader::symbolName(const elf32::Symbol& symbol) const {
  return elf32::StringAt(mDynamicStringTable, mDynamicStringTableSize, symbol.name);
}

uint32_t NanoappLoader::resolveData(size_t symbolIndex) {
  elf32::Symbol symbol{};
  if (!readSymbol(symbolIndex, &symbol)) {
    LOGE("Symbol index %zu is outside the symbol table", symbolIndex);
    return 0;
  }
  const char* name = symbolName(symbol);
  if (name == nullptr) {
    LOGE("Symbol %zu has no valid name", symbolIndex);
    return 0;
  }
  if (uint32_t word = exportedSymbolWord(name); word != 0) return word;
  if (symbol.shndx != 0) return symbol.value + loadBias();
  LOGE("Unable to find symbol %s", name);
  return 0;
}

bool NanoappLoader::findDynamicEntry(int32_t tag, uint32_t* value, bool* found) const {
  *found = false;
  for (size_t i = 0; i < mHeader.phnum; ++i) {
    elf32::ProgramHeader header{};
    readProgramHeader(i, &header);
    if (header.type != elf32::kPtDynamic) continue;
    if (!elf32::InBounds(header.offset, header.filesz, mImageLength)) {
      LOGE("Dynamic table is outside the image");
      return false;
    }
    for (uint32_t at = 0; at + sizeof(elf32::Dyn) <= header.filesz; at += sizeof(elf32::Dyn)) {
      elf32::Dyn entry{};
      elf32::Read(mImage, mImageLength, uint64_t{header.offset} + at, &entry);
      if (entry.tag == elf32::kDtNull) break;
      if (entry.tag == tag) {
        *value = entry.value;
        *found = true;
        return true;
      }
    }
    return true;
  }
  LOGE("Dynamic headers are missing from shared object");
  return false;
}

bool NanoappLoader::applyRelocations(uint32_t tableAddress, uint32_t tableSize, bool jumpSlots) {
  const uint8_t* table = mapped(tableAddress, tableSize);
  if (table == nullptr) {
    LOGE("Relocation table at 0x%" PRIx32 " lies outside the mapping", tableAddress);
    return false;
  }
  bool resolved = true;
  for (uint32_t at = 0; at + sizeof(elf32::Rel) <= tableSize; at += sizeof(elf32::Rel)) {
    elf32::Rel rel;
    std::memcpy(&rel, table + at, sizeof(rel));
    uint8_t* target = mapped(rel.offset, sizeof(uint32_t));
    if (target == nullptr) {
      LOGE("Relocation target 0x%" PRIx32 " lies outside the mapping", rel.offset);
      return false;
    }
    if (jumpSlots) {
      if (rel.type() != elf32::kRelJumpSlot) {
        elf32::Symbol symbol{};
        const char* name = readSymbol(rel.symbol(), &symbol) ? symbolName(symbol) : nullptr;
        LOGE("Unsupported relocation type: %u for symbol %s", rel.type(),
             name != nullptr ? name : "?");
        return false;
      }
      const uint32_t word = resolveData(rel.symbol());
      if (word == 0) {
        LOGE("Failed to resolve symbol(%zu) at offset 0x%x", static_cast<size_t>(rel.symbol()),
             static_cast<unsigned>(rel.offset));
        return false;
      }
      WriteWord(target, word);
      continue;
    }
    switch (rel.type()) {
      case elf32::kRelAbs32: {
        // S + A: an import resolves through the exported table, a symbol of
        // the nanoapp's own to its loaded address.
        const uint32_t word = resolveData(rel.symbol());
        if (word == 0) {
          resolved = false;
        } else {
          WriteWord(target, ReadWord(target) + word);
        }
        break;
      }
      case elf32::kRelRelative:
        WriteWord(target, ReadWord(target) + loadBias());
        break;
      case elf32::kRelGlobDat: {
        const uint32_t word = resolveData(rel.symbol());
        if (word == 0) resolved = false;
        WriteWord(target, word);
        break;
      }
      case elf32::kRelCopy:
        LOGE("R_ARM_COPY is an invalid relocation for shared libraries");
        break;
      default:
        LOGE("Invalid relocation type %u", rel.type());
        break;
    }
  }
  if (!resolved) LOGE("Unable to resolve all symbols in the binary");
  return resolved;
}

bool NanoappLoader::fixRelocations() {
  uint32_t value = 0;
  bool found = false;
  bool ok = findDynamicEntry(elf32::kDtRela, &value, &found);
  if (ok && found) {
    LOGE("ARM Elf binaries with a DT_RELA dynamic entry are unsupported");
    ok = false;
  }
  uint32_t relAddress = 0, relSize = 0;
  bool sizeFound = false;
  if (ok) {
    ok = findDynamicEntry(elf32::kDtRel, &relAddress, &found) &&
         findDynamicEntry(elf32::kDtRelSize, &relSize, &sizeFound);
    if (ok && !(found && sizeFound)) {
      LOGE("ARM Elf binaries must have DT_REL dynamic entry");
      ok = false;
    }
  }
  if (ok) ok = applyRelocations(relAddress, relSize, /*jumpSlots=*/false);
  if (!ok) LOGE("Unable to resolve all symbols in the binary");
  return ok;
}

bool NanoappLoader::resolveGot() {
  uint32_t address = 0, size = 0;
  bool found = false, sizeFound = false;
  if (!findDynamicEntry(elf32::kDtJmpRel, &address, &found) ||
      !findDynamicEntry(elf32::kDtPltRelSize, &size, &sizeFound)) {
    return false;
  }
  if (!found || !sizeFound) return true;  // no imported functions
  return applyRelocations(address, size, /*jumpSlots=*/true);
}

// --- Static constructors and destructors ---

bool NanoappLoader::callInitArray() {
  gStaticInitLoader = this;
  bool ok = true;
  if (const elf32::SectionHeader* init = findSectionByName(kInitArrayName, 11)) {
    const uint8_t* entries = mapped(init->addr, init->size);
    if (entries == nullptr) {
      LOGE("%s lies outside the mapping", kInitArrayName);
      ok = false;
    }
    for (uint32_t at = 0; ok && at + sizeof(uint32_t) <= init->size; at += sizeof(uint32_t)) {
      callLoadedCode<void>(uintptr_t{ReadWord(entries + at)});
      if (mFailedAtExitRegistration) ok = false;
    }
  }
  gStaticInitLoader = nullptr;
  mFailedAtExitRegistration = false;
  return ok;
}

void NanoappLoader::callFiniArray() {
  const uint8_t* entries = mapped(mFiniArrayAddress, mFiniArraySize);
  if (entries == nullptr) return;
  for (uint32_t at = 0; at + sizeof(uint32_t) <= mFiniArraySize; at += sizeof(uint32_t)) {
    callLoadedCode<void>(uintptr_t{ReadWord(entries + at)});
  }
}

bool NanoappLoader::inStaticInitialization() { return gStaticInitLoader != nullptr; }

int NanoappLoader::atexitOverride(void (*function)()) {
  CHRE_ASSERT_LOG(gStaticInitLoader != nullptr,
                  "atexit is only supported during static initialization.");
  if (!gStaticInitLoader->mAtExitCallbacks.push_back(
          AtExitCallback{reinterpret_cast<uintptr_t>(function), nullptr, false})) {
    LOG_OOM();
    gStaticInitLoader->mFailedAtExitRegistration = true;
  }
  return 0;
}

int NanoappLoader::cxaAtexitOverride(void (*function)(void*), void* argument, void* /*dso*/) {
  CHRE_ASSERT_LOG(gStaticInitLoader != nullptr,
                  "atexit is only supported during static initialization.");
  if (!gStaticInitLoader->mAtExitCallbacks.push_back(
          AtExitCallback{reinterpret_cast<uintptr_t>(function), argument, true})) {
    LOG_OOM();
    gStaticInitLoader->mFailedAtExitRegistration = true;
  }
  return 0;
}

// --- Lookups ---

uintptr_t NanoappLoader::findSymbolByName(const char* name) const {
  const size_t count = mDynamicSymbolTableSize / sizeof(elf32::Symbol);
  for (size_t i = 0; i < count; ++i) {
    elf32::Symbol symbol{};
    readSymbol(i, &symbol);
    const char* candidate = symbolName(symbol);
    if (candidate == nullptr || std::strcmp(candidate, name) != 0) continue;
    if (symbol.shndx == 0) return 0;
    const uint32_t address = symbol.value + loadBias();
    return mapped(symbol.value, 1) != nullptr ? uintptr_t{address} : 0;
  }
  return 0;
}

void NanoappLoader::getTokenDatabaseSectionInfo(uint32_t* offset, size_t* size) const {
  *offset = 0;
  *size = 0;
  if (mTokenDatabase == nullptr) return;
  if (mTokenDatabase->size == 0) {
    LOGE("Found empty token database");
    return;
  }
  *offset = mTokenDatabase->offset;
  *size = mTokenDatabase->size;
}

// --- Dynamic-linking interface ---

void* dlopenbuf(const void* image, size_t imageLength, bool mapIntoTcm) {
  return NanoappLoader::create(image, imageLength, mapIntoTcm);
}

void* dlsym(void* handle, const char* symbol) {
  void* address = nullptr;
  if (handle == nullptr || symbol == nullptr) {
    // nothing to search
  } else if (reinterpret_cast<uintptr_t>(handle) == NanoappLoader::kExportedSymbolsHandle) {
    address = NanoappLoader::findExportedSymbol(symbol);
  } else {
    address =
        reinterpret_cast<void*>(static_cast<NanoappLoader*>(handle)->findSymbolByName(symbol));
  }
  if (address == nullptr) LOGE("dlsym unable to resolve %s", symbol != nullptr ? symbol : "");
  return address;
}

int dlclose(void* handle) {
  if (handle == nullptr) return -1;
  NanoappLoader::destroy(static_cast<NanoappLoader*>(handle));
  return 0;
}

}  // namespace chre
