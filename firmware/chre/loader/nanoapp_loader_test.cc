// The loader on the lifecycle test nanoapp (a real ARM shared object): the
// refusals of damaged images, the relocated words against readelf, symbol
// lookups, and the order of constructors, exit callbacks and destructors.

#include <cstring>
#include <functional>
#include <string>

#include "chre.h"
#include "chre/loader/loaded_code.h"
#include "chre/loader/nanoapp_loader.h"
#include "fixture.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre_loader_test {
namespace {

namespace elf32 = chre::elf32;
using chre::NanoappLoader;

constexpr char kLifecycle[] = "lifecycle_nanoapp.so";

// Each test gets its own fresh copy of the image in elf_ and a new code mapping, so a test may
// alter the bytes or clear the map without affecting the next one.
class NanoappLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    elf_ = ReadFixture(kLifecycle);
    // A fatal failure in SetUp keeps the test body from running, so a missing or unreadable
    // fixture stops here instead of being parsed as an empty image.
    ASSERT_FALSE(elf_.empty());
    // This has to come before any dlopenbuf that succeeds: loading calls into the nanoapp, and a
    // call with no mapping ends the process, as the last test shows.
    MapLifecycleNanoapp(elf_);
  }

  // Opens a copy of the image (of `length` bytes when given) and checks it
  // is refused.
  void ExpectRefused(const Bytes& image, const std::string& log, size_t length = SIZE_MAX) {
    // The image is copied to a buffer of exactly its length, so that ASan
    // sees any read past it.
    const size_t size = std::min(length, image.size());
    std::vector<uint8_t> copy(image.begin(), image.begin() + static_cast<ptrdiff_t>(size));
    // The capture must exist before dlopenbuf, because the refusal is logged during that call. An
    // empty `log` means that only the null handle is checked, not the reason.
    pw::log_host::ScopedCapture capture;
    void* handle = chre::dlopenbuf(copy.data(), copy.size(), false);
    EXPECT_EQ(handle, nullptr);
    // The expectation above does not stop the test, so an image that loads by mistake is closed
    // here and does not stay open during the next case.
    if (handle != nullptr) chre::dlclose(handle);
    if (!log.empty()) {
      EXPECT_TRUE(capture.Contains(log)) << capture.Text();
    }
  }

  Bytes elf_;
};

TEST_F(NanoappLoaderTest, RefusesDamagedHeaders) {
  // Read from the intact image and captured by reference in some of the cases below, so their
  // damage is computed from the true section count and table offsets.
  const auto header = Get<elf32::Header>(elf_, 0);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* log;
  };
  // Each case damages a single property and names the message of the check that should catch it,
  // so a refusal for some other reason also fails the test.
  const Case cases[] = {
      {"executable", [](Bytes& b) { Put<uint16_t>(b, offsetof(elf32::Header, type), 2); },
       "ELF header is invalid"},
      {"x86", [](Bytes& b) { Put<uint16_t>(b, offsetof(elf32::Header, machine), 3); },
       "ELF header is invalid"},
      {"bad magic", [](Bytes& b) { b[1] = 'e'; }, "ELF header is invalid"},
      {"name table index",
       [&](Bytes& b) { Put<uint16_t>(b, offsetof(elf32::Header, shstrndx), header.shnum); },
       "ELF header is invalid"},
      {"program headers past the end",
       [](Bytes& b) { Put<uint32_t>(b, offsetof(elf32::Header, phoff), 0xFFFFFFF0u); },
       "Program headers are invalid"},
      {"section headers past the end",
       [&](Bytes& b) {
         // The table still starts inside the image, but only 8 bytes follow, less than one section
         // header. A check of the start offset alone would let this through.
         Put<uint32_t>(b, offsetof(elf32::Header, shoff), static_cast<uint32_t>(b.size() - 8));
       },
       "Section header table is outside the image"},
      {"section count past the end",
       [](Bytes& b) { Put<uint16_t>(b, offsetof(elf32::Header, shnum), 0xFFFF); }, ""},
      {"name table past the end",
       [&](Bytes& b) {
         // This is the file position of the name table's own section header. The offset written
         // there is so near the top of the 32-bit range that adding a size of 0x100 or more wraps
         // around to a small number.
         const size_t at = header.shoff + header.shstrndx * sizeof(elf32::SectionHeader);
         Put<uint32_t>(b, at + offsetof(elf32::SectionHeader, offset), 0xFFFFFF00u);
       },
       "Section name table is outside the image"},
      {"DT_RELA",
       [](Bytes& b) {
         // RELCOUNT becomes RELA.
         Put<int32_t>(b, DynamicEntryOffset(b, 0x6ffffffa), elf32::kDtRela);
       },
       "ARM Elf binaries with a DT_RELA dynamic entry are unsupported"},
      {"no DT_REL",
       [](Bytes& b) { Put<int32_t>(b, DynamicEntryOffset(b, elf32::kDtRel), 0x6ffffff0); },
       "ARM Elf binaries must have DT_REL dynamic entry"},
      {"segment past the end",
       [](Bytes& b) {
         // Steps one program header past the PT_LOAD entry that the helper finds, so the damage
         // lands on the header after it.
         const size_t at = ProgramHeaderOffset(b, elf32::kPtLoad) + sizeof(elf32::ProgramHeader);
         Put<uint32_t>(b, at + offsetof(elf32::ProgramHeader, offset), 0x7FFFFFF0u);
       },
       "lies outside the image or the mapping"},
      {"relocation table past the span",
       [](Bytes& b) {
         // A dynamic entry is a 4-byte tag followed by a 4-byte value; adding 4 keeps the DT_RELSZ
         // tag and replaces only the size.
         Put<uint32_t>(b, DynamicEntryOffset(b, elf32::kDtRelSize) + 4, 0x00FFFFF0u);
       },
       "lies outside the mapping"},
      {"relocation target past the span",
       [](Bytes& b) {
         const auto rel = Section(b, ".rel.dyn");
         // The first word of a relocation entry is the address to patch, so this redirects the
         // first entry of .rel.dyn and leaves its type alone.
         Put<uint32_t>(b, rel.offset, 0x7FFFFFF0u);
       },
       "Relocation target 0x7ffffff0 lies outside the mapping"},
      {"symbol index past the table",
       [](Bytes& b) {
         const auto rel = Section(b, ".rel.plt");
         // The second word packs the symbol index above an 8-bit type. 0x00FFFF00 shifted right by
         // 8 gives index 65535, and the low byte stays a jump slot so that the entry still needs a
         // symbol lookup.
         Put<uint32_t>(b, rel.offset + 4, 0x00FFFF00u | elf32::kRelJumpSlot);
       },
       "Symbol index 65535 is outside the symbol table"},
      {"symbol name past the string table",
       [](Bytes& b) {
         const auto dynsym = Section(b, ".dynsym");
         // Starts at the second entry because symbol 0 is the reserved undefined one. The name
         // offset is a symbol's first word, and all the others are damaged so that whichever
         // symbol a relocation needs first has a bad name.
         for (size_t at = sizeof(elf32::Symbol); at < dynsym.size; at += sizeof(elf32::Symbol)) {
           Put<uint32_t>(b, dynsym.offset + at, 0x00FFFFFFu);
         }
       },
       "has no valid name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new copy for each case keeps the damage from adding up.
    Bytes damaged = elf_;
    c.damage(damaged);
    ExpectRefused(damaged, c.log);
  }
}

TEST_F(NanoappLoaderTest, RefusesEveryTruncationWithoutReadingPastIt) {
  // The lengths sit around the edges: 52 is the size of a 32-bit ELF header, so 51 cuts it by one
  // byte and 52 leaves it whole with nothing behind it. The last length drops just the final byte.
  for (size_t length : {size_t{0}, size_t{4}, size_t{51}, size_t{52}, size_t{200}, elf_.size() / 2,
                        elf_.size() - 1}) {
    SCOPED_TRACE(length);
    ExpectRefused(elf_, "", length);
  }
  pw::log_host::ScopedCapture capture;
  // The length is nonzero so that the null pointer itself, not an empty image, is the reason for
  // the refusal.
  EXPECT_EQ(chre::dlopenbuf(nullptr, 100, false), nullptr);
  EXPECT_TRUE(capture.Contains("Elf header must not be null"));
}

TEST_F(NanoappLoaderTest, SkipsACopyRelocationAndLoads) {
  Bytes image = elf_;
  const auto rel = Section(image, ".rel.dyn");
  // The first relocation is relative; it becomes a copy relocation.
  ASSERT_EQ(Get<uint32_t>(image, rel.offset + 4) & 0xFF, elf32::kRelRelative);
  // Replaces the whole info word, so the symbol index becomes 0 along with the new type. The
  // loader is expected to log this entry, pass over it and still finish the load.
  Put<uint32_t>(image, rel.offset + 4, elf32::kRelCopy);
  pw::log_host::ScopedCapture capture;
  void* handle = chre::dlopenbuf(image.data(), image.size(), false);
  ASSERT_NE(handle, nullptr);
  EXPECT_TRUE(capture.Contains("R_ARM_COPY is an invalid relocation for shared libraries"));
  EXPECT_EQ(chre::dlclose(handle), 0);
}

// Works out each patched word a second time, from readelf's list, the file bytes and the symbol
// tables, and compares it with what the loader left in memory.
TEST_F(NanoappLoaderTest, RelocatedWordsMatchReadelfAndTheSymbolTables) {
  // The opaque handle is the loader object itself, which is why the tests can cast it to reach
  // loadBias() and mapping().
  auto* loader = static_cast<NanoappLoader*>(chre::dlopenbuf(elf_.data(), elf_.size(), false));
  ASSERT_NE(loader, nullptr);
  // Added to an address in the file, the bias gives the address in memory. The sums are 32-bit,
  // like the words being patched.
  const uint32_t bias = loader->loadBias();
  const auto relocations = ReadelfRelocations(kLifecycle);
  // Pins the count so that an empty or partly parsed list cannot let the loop below pass without
  // checking anything.
  ASSERT_EQ(relocations.size(), 16u);
  size_t imports = 0;
  for (const auto& relocation : relocations) {
    SCOPED_TRACE(relocation.symbol + " at " + std::to_string(relocation.offset));
    const auto* word = reinterpret_cast<const uint8_t*>(uintptr_t{relocation.offset + bias});
    // Fatal on purpose: the memcpy below would otherwise read an address outside the mapping.
    ASSERT_TRUE(loader->isMapped(reinterpret_cast<uintptr_t>(word), 4));
    uint32_t actual;
    std::memcpy(&actual, word, sizeof(actual));
    // The word as the file holds it (the addend of a REL relocation).
    uint32_t addend = 0;
    // Turns the relocation's address into a file position through the segment that holds all four
    // bytes. With vaddr 0x1000 and file offset 0x400, for example, address 0x1010 is read at
    // 0x410. An address beyond the file-backed part keeps the addend 0.
    for (const auto& segment : {0, 1}) {
      const auto phdr = Get<elf32::ProgramHeader>(
          elf_, Get<elf32::Header>(elf_, 0).phoff + segment * sizeof(elf32::ProgramHeader));
      if (relocation.offset >= phdr.vaddr && relocation.offset + 4 <= phdr.vaddr + phdr.filesz) {
        addend = Get<uint32_t>(elf_, phdr.offset + (relocation.offset - phdr.vaddr));
      }
    }
    uint32_t expected = 0;
    // Zero means that the firmware does not export the name; the symbol is then taken from the
    // nanoapp's own table and moved by the bias.
    const uint32_t exported = relocation.symbol.empty()
                                  ? 0
                                  : NanoappLoader::exportedSymbolWord(relocation.symbol.c_str());
    switch (relocation.type) {
      // No symbol is involved: a stored 0x120 with a bias of 0x40000000 becomes 0x40000120.
      case elf32::kRelRelative:
        expected = addend + bias;
        break;
      case elf32::kRelAbs32:
        expected =
            addend + (exported != 0 ? exported : SymbolValue(elf_, relocation.symbol) + bias);
        break;
      // Unlike the absolute case above, these two types replace the word outright, so the addend
      // from the file is left out.
      case elf32::kRelGlobDat:
      case elf32::kRelJumpSlot:
        expected = exported != 0 ? exported : SymbolValue(elf_, relocation.symbol) + bias;
        break;
      default:
        ADD_FAILURE() << "unexpected type " << int{relocation.type};
    }
    if (exported != 0) ++imports;
    EXPECT_EQ(actual, expected);
  }
  // chreGetTime three ways, chreGetApiVersion, atexit.
  EXPECT_EQ(imports, 4u);
  EXPECT_NE(NanoappLoader::exportedSymbolWord("chreGetTime"), 0u);
  chre::dlclose(loader);
}

TEST_F(NanoappLoaderTest, DlsymFindsExportsAndWholeNamesOnly) {
  EXPECT_EQ(
      chre::dlsym(reinterpret_cast<void*>(NanoappLoader::kExportedSymbolsHandle), "chreGetTime"),
      reinterpret_cast<void*>(&chreGetTime));
  // The sizes of both export tables are pinned, so adding or removing an export means updating
  // these numbers too.
  EXPECT_EQ(NanoappLoader::exportedTableSize(0), 121u);
  EXPECT_EQ(NanoappLoader::exportedTableSize(1), 5u);

  void* handle = chre::dlopenbuf(elf_.data(), elf_.size(), false);
  ASSERT_NE(handle, nullptr);
  const uint32_t bias = static_cast<NanoappLoader*>(handle)->loadBias();
  // "fixtureLevelHigh" comes first in the dynamic symbols; "fixtureLevel"
  // still finds only itself.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(chre::dlsym(handle, "fixtureLevel")),
            SymbolValue(elf_, "fixtureLevel") + bias);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(chre::dlsym(handle, "fixtureLevelHigh")),
            SymbolValue(elf_, "fixtureLevelHigh") + bias);
  {
    pw::log_host::ScopedCapture capture;
    // A bare prefix of an existing name must not match, and a null handle must not fall back to
    // the firmware's exports.
    EXPECT_EQ(chre::dlsym(handle, "fixtureLev"), nullptr);
    EXPECT_EQ(chre::dlsym(handle, "chreGetTime"), nullptr);  // an import, undefined here
    EXPECT_EQ(chre::dlsym(nullptr, "chreGetTime"), nullptr);
    EXPECT_TRUE(capture.Contains("dlsym unable to resolve fixtureLev"));
  }
  EXPECT_EQ(chre::dlclose(handle), 0);
  EXPECT_EQ(chre::dlclose(nullptr), -1);
}

TEST_F(NanoappLoaderTest, ExitCallbacksRunBeforeStaticDestructors) {
  void* handle = chre::dlopenbuf(elf_.data(), elf_.size(), false);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(Trace(), 1u);  // the constructor ran
  // The trace goes from 1 to 123 across this call, so the later steps have run by the time dlclose
  // returns.
  EXPECT_EQ(chre::dlclose(handle), 0);
  EXPECT_EQ(Trace(), 123u);
}

TEST_F(NanoappLoaderTest, TokenDatabaseIsAbsentFromTheTestNanoapp) {
  auto* loader = static_cast<NanoappLoader*>(chre::dlopenbuf(elf_.data(), elf_.size(), false));
  ASSERT_NE(loader, nullptr);
  // Both start nonzero so that the zeros checked below can only come from the loader writing them.
  uint32_t offset = 1;
  size_t size = 1;
  loader->getTokenDatabaseSectionInfo(&offset, &size);
  EXPECT_EQ(offset, 0u);
  EXPECT_EQ(size, 0u);
  chre::dlclose(loader);
}

TEST_F(NanoappLoaderTest, ImagesAreMappedBelowFourGigabytes) {
  auto* loader = static_cast<NanoappLoader*>(chre::dlopenbuf(elf_.data(), elf_.size(), false));
  ASSERT_NE(loader, nullptr);
  // Relocated words and the bias are 32 bits wide, so on a 64-bit host a mapping above this limit
  // could not be expressed in them.
  EXPECT_LT(reinterpret_cast<uintptr_t>(loader->mapping().binaryBase), uintptr_t{1} << 32);
  EXPECT_EQ(loader->mapping().segments.size(), 2u);
  chre::dlclose(loader);
}

using NanoappLoaderDeathTest = NanoappLoaderTest;

TEST_F(NanoappLoaderDeathTest, AtexitOutsideStaticInitialisationIsFatal) {
  // Both functions are fetched through the export table, the way a nanoapp would reach them. No
  // load is in progress here, so gStaticInitLoader is null and registration must die.
  auto* atexitFunction = reinterpret_cast<int (*)(void (*)())>(
      chre::dlsym(reinterpret_cast<void*>(NanoappLoader::kExportedSymbolsHandle), "atexit"));
  auto* cxaAtexit = reinterpret_cast<int (*)(void (*)(void*), void*, void*)>(
      chre::dlsym(reinterpret_cast<void*>(NanoappLoader::kExportedSymbolsHandle), "__cxa_atexit"));
  // The log line "Assert: atexit is only supported during static
  // initialization." comes first (standard output); the assertion ends it.
  EXPECT_DEATH(atexitFunction(+[] {}), "Check failed: gStaticInitLoader != nullptr");
  EXPECT_DEATH(cxaAtexit(
                   +[](void*) {}, nullptr, nullptr),
               "Check failed: gStaticInitLoader != nullptr");
}

TEST_F(NanoappLoaderDeathTest, DeleteOverridesAreFatal) {
  void* exports = reinterpret_cast<void*>(NanoappLoader::kExportedSymbolsHandle);
  // The final "j" in the mangled name is unsigned int, the size type on 32-bit ARM, so the cast
  // takes unsigned rather than the host's size_t.
  auto* deleteSized = reinterpret_cast<void (*)(void*, unsigned)>(chre::dlsym(exports, "_ZdlPvj"));
  auto* deleteUnsized = reinterpret_cast<void (*)(void*)>(chre::dlsym(exports, "_ZdlPv"));
  // A stack object will do, because the override is expected to end the process instead of freeing
  // it.
  int object = 0;
  EXPECT_DEATH(deleteSized(&object, 4),
               "Crash: Nanoapp: delete\\(void \\*, unsigned int\\) override : sz = 4");
  EXPECT_DEATH(deleteUnsized(&object), "Crash: Nanoapp: delete\\(void \\*\\)");
}

TEST_F(NanoappLoaderDeathTest, CallingUnmappedLoadedCodeIsFatalOnTheHost) {
  // Undoes the mapping made in SetUp, so the load reaches nanoapp code that has nothing to run on
  // the host.
  chre::clearLoadedCodeMap();
  EXPECT_DEATH(chre::dlopenbuf(elf_.data(), elf_.size(), false),
               "No host stand-in for loaded code");
}

}  // namespace
}  // namespace chre_loader_test
