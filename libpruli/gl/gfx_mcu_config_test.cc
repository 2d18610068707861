// The firmware's configuration of the engine as the host preset builds it
// (pruli_mcu): gfxCreate and its companions make the engine on the embedded
// renderer for the default id and for Lumet.
#include <gtest/gtest.h>

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include <cstdlib>

#include "gl/gfx.h"
#include "gl/gfx_engine.h"

// The few platform hooks that the engine's objects reach; the firmware's
// image supplies the real ones.
extern "C" {
void pruli_port_console_write(const char* text) { fputs(text, stderr); }
void pruli_port_console_vprintf(const char* format, va_list arguments) { vfprintf(stderr, format, arguments); }
void pruli_port_print_backtrace(int) {}
int pruli_port_trace_enabled(void) { return 0; }
void pruli_port_trace_begin(const char*) {}
void pruli_port_trace_end(void) {}
void pruli_port_trace_async_begin(const char*, int32_t) {}
void pruli_port_trace_async_end(const char*, int32_t) {}
int get_thread_id(uint64_t* out) {
  *out = 1;
  return 0;
}
void throwTivroException(const char* message) {
  fprintf(stderr, "%s\n", message);
  abort();
}
}

namespace {

void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }

TEST(FirmwareEngineConfigTest, GfxCreateMakesTheLumetEngineAndItsCompanions) {
  for (int id : {static_cast<int>(GfxIdDefault), static_cast<int>(GfxIdLumet)}) {
    auto* engine = static_cast<gfxengine*>(
        gfxCreate(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, id, 120, 80));
    ASSERT_NE(engine, nullptr) << id;
    EXPECT_EQ(engine->getId(), GfxIdLumet);
    EXPECT_STREQ(engine->getName(), "lumet");
    EXPECT_EQ(engine->getWidth(), 120);
    EXPECT_EQ(engine->getHeight(), 80);
    gfxDelete(engine);
    auto* fonts = static_cast<gfxfontmanager*>(
        gfxCreateFonts(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, id, nullptr, nullptr));
    ASSERT_NE(fonts, nullptr) << id;
    EXPECT_EQ(fonts->getId(), GfxIdLumet);
    gfxDeleteFonts(fonts);
    auto* math = static_cast<gfxmath*>(gfxCreateMath(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, id));
    ASSERT_NE(math, nullptr) << id;
    EXPECT_EQ(math->getId(), GfxIdLumet);
    gfxDeleteMath(math);
  }
}

}  // namespace
