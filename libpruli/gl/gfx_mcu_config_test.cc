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

namespace {

void* Alloc(int, uint32_t size, void*) { return std::malloc(size); }
void* Realloc(int, void* block, uint32_t size, void*) { return std::realloc(block, size); }
void Free(void* block, void*) { std::free(block); }

TEST(FirmwareEngineConfigTest, GfxCreateMakesTheLumetEngineAndItsCompanions) {
  for (int id : {static_cast<int>(GfxIdDefault), static_cast<int>(GfxIdLumet)}) {
    auto* engine =
        static_cast<gfxengine*>(gfxCreate(Alloc, Realloc, Free, nullptr, nullptr, nullptr, nullptr, id, 120, 80));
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
