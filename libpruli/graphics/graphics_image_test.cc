// Images of the asset cache through the graphics layer and the canvas:
// bitmaps with reference counts that survive a lost engine, and per-frame
// image drawing with its source rectangle and remembered texture.
#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "cache/cache_timed.h"
#include "canvas/canvas_particles.h"
#include "canvas/testing/canvas_fixture.h"
#include "graphics/graphics.h"
#include "romfs/romfs.h"
#include "romfs/romfs_image.h"

namespace {

using canvas_testing::CanvasTest;

// Each test starts with a cache that holds one 4x2 image, "face.png", attached to the context so
// that graphics and canvas calls can find it by name. Tests that pass other names rely on them
// being absent. The white solid brush is only an argument for the direct draw calls; canvas calls
// take none.
class GraphicsImageTest : public CanvasTest {
 protected:
  // The base fixture goes first because the cache is created with its ctx.
  void SetUp() override {
    CanvasTest::SetUp();
    cache = static_cast<cachecontext*>(create_cache(ctx));
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(glueSetCacheContext(ctx, cache), 0);
    // 4 x 2 pixels of 4 bytes make 32 bytes, which has to agree with the row length 16 and the
    // total 32 passed to the load below.
    std::vector<uint8_t> pixels(4 * 2 * 4, 0x80);
    ASSERT_EQ(load_cache_timed_texture(cache, "face.png", 0, 0xFFFFFFFFu, 0x208888, 4, 2, 16, 32,
                                       pixels.data()),
              0);
    brush.type = kGfxBrushSolid;
    brush.solid = GfxBrushSolid{255, 255, 255, 255};
  }
  // EXPECT instead of ASSERT lets the teardown go on when the delete fails. The context's pointer
  // is cleared before the base teardown, so that nothing run there finds the deleted cache.
  void TearDown() override {
    EXPECT_EQ(delete_cache(cache), 0);
    glueSetCacheContext(ctx, nullptr);
    CanvasTest::TearDown();
  }
  cachecontext* cache = nullptr;
  GfxBrush brush{};
};

// Two loads of one name must give two records with a texture each. The count of the first is then
// raised by hand, to tell a delete that drops a reference from one that frees the texture.
TEST_F(GraphicsImageTest, BitmapsKeepTheirTexturesByReference) {
  GraphicsImageBitmap* a = nullptr;
  GraphicsImageBitmap* b = nullptr;
  ASSERT_EQ(load_graphics_image_bitmap(graphics, "face.png", &a), 0);
  ASSERT_EQ(load_graphics_image_bitmap(graphics, "face.png", &b), 0);
  ASSERT_NE(a, b);
  EXPECT_NE(a->asset, b->asset) << "each record has a texture of its own";
  // 4 pixels of 4 bytes give the 16 in each call, the row length stored with the image.
  EXPECT_EQ(engine.With("create"),
            (std::vector<std::string>{"create 4 2 16 0", "create 4 2 16 0"}));
  int width = 0, height = 0;
  ASSERT_EQ(get_graphics_image_bitmap_size(graphics, a, &width, &height), 0);
  // One number checks both sides: 4 * 10 + 2 = 42, so swapped sides (24) would fail too.
  EXPECT_EQ(width * 10 + height, 42);

  // Loading again would make another record, so the count is set directly. The first delete takes
  // it from 2 to 1 and leaves both textures alive; the second delete, after the reload, frees this
  // one.
  a->references = 2;
  EXPECT_EQ(delete_graphics_image_bitmap(graphics, a), 0);
  EXPECT_EQ(engine.textures_alive, 2) << "still referenced";
  // The reload must change the handle while the number of live textures stays 2: the old texture
  // is given up when the new one is made.
  uint64_t before = a->asset;
  ASSERT_EQ(reload_graphics_image_bitmap(graphics, a), 0);
  EXPECT_NE(a->asset, before);
  EXPECT_EQ(engine.textures_alive, 2);
  EXPECT_EQ(delete_graphics_image_bitmap(graphics, a), 0);
  EXPECT_EQ(delete_graphics_image_bitmap(graphics, b), 0);
  EXPECT_EQ(engine.textures_alive, 0);

  // Starts as null, so the check after the failed load shows that no record is handed out and
  // there is nothing to delete.
  GraphicsImageBitmap* missing = nullptr;
  EXPECT_EQ(load_graphics_image_bitmap(graphics, "nothing.png", &missing), 2);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(GraphicsImageTest, WithoutAnEngineABitmapHasNoTextureUntilReloaded) {
  // With no engine attached the load still succeeds, but the texture handle is 0.
  glueSetGfx(ctx, nullptr);
  GraphicsImageBitmap* bitmap = nullptr;
  ASSERT_EQ(load_graphics_image_bitmap(graphics, "face.png", &bitmap), 0);
  EXPECT_EQ(bitmap->asset, 0u);
  // Reloading without an engine must succeed as well and keep the record, which the next reload
  // uses again once the engine is back.
  ASSERT_EQ(reload_graphics_image_bitmap(graphics, bitmap), 0);
  ASSERT_EQ(glueSetGfx(ctx, &engine), 0);
  ASSERT_EQ(reload_graphics_image_bitmap(graphics, bitmap), 0);
  EXPECT_NE(bitmap->asset, 0u);
  EXPECT_EQ(delete_graphics_image_bitmap(graphics, bitmap), 0);
  EXPECT_EQ(engine.textures_alive, 0);
}

// All cases draw to the same place, x 10, y 20, size 40x20, which the engine records as the
// corners 10 20 50 40. Only the source rectangle changes.
TEST_F(GraphicsImageTest, ImagesDrawTheirSourceRectangleCutToTheImage) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  // The numbers after "from" are corners, not sizes. A size of 0 or CANVAS_INHERIT reaches to the
  // image's edge. In the second case x 2 with width 100 would end at 102 and is cut to 4; in the
  // third, x 1 with width 2 ends at 3, and the height runs from 1 to 2.
  const struct {
    int x, y, width, height;
    const char* drawn;
  } cases[] = {
      {0, 0, 0, 0, "texture 10 20 50 40 from 0 0 4 2"},
      {2, 0, 100, 0, "texture 10 20 50 40 from 2 0 4 2"},
      {1, 1, 2, CANVAS_INHERIT, "texture 10 20 50 40 from 1 1 3 2"},
  };
  for (const auto& c : cases) {
    // Without this the list would still hold the draws of the earlier cases.
    engine.calls.clear();
    ASSERT_EQ(draw_graphics_image(graphics, 10, 20, 40, 20, 1, 1, &brush, 0, "face.png", c.x, c.y,
                                  c.width, c.height, nullptr),
              0);
    EXPECT_EQ(engine.With("texture"), std::vector<std::string>{c.drawn});
  }
  EXPECT_EQ(engine.textures_alive, 1) << "the cache file remembers one texture for every draw";
  EXPECT_EQ(draw_graphics_image(graphics, 0, 0, 4, 4, 1, 1, &brush, 0, "nothing.png", 0, 0, 0, 0,
                                nullptr),
            2);
  // Drawing leaves the texture with the cache's file record, so the test fetches the handle from
  // there and frees it itself. The file is closed only after its handle has been read.
  cachefile* file = open_cache_file(cache, "face.png", 0, kCacheOpenLookup);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(free_graphics_asset(graphics, get_cache_device_handle(file)), 0);
  close_cache_file(cache, file);
}

// An area of width 0 comes first, then one of 8x4. The same missing name is drawn in both, so the
// different results show when the file is looked up.
TEST_F(GraphicsImageTest, CanvasImagesFillTheContextAreaAndSkipEmptyOnes) {
  ASSERT_EQ(begin_canvas_drawing(canvas), 0);
  ASSERT_EQ(push_canvas_context(canvas), 0);
  // The four lengths are left, top, width and height: this area is 0 wide and 50 high, and one
  // side of 0 is enough to make it empty.
  ASSERT_EQ(
      set_canvas_area(canvas, Len(0), Len(0), Len(0), Len(50), Absent(), Absent(), CANVAS_UNDEFINED,
                      CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1, kCanvasUndefinedKeyword),
      0);
  EXPECT_EQ(draw_canvas_image(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 0,
                              "nothing.png", 0, 0, 0, 0, nullptr),
            0)
      << "a 0-wide area does not look for the file";
  // A new context replaces the empty area, so the next draws do not depend on what was set before.
  ASSERT_EQ(pop_canvas_context(canvas), 0);
  ASSERT_EQ(push_canvas_context(canvas), 0);
  ASSERT_EQ(
      set_canvas_area(canvas, Len(0), Len(0), Len(8), Len(4), Absent(), Absent(), CANVAS_UNDEFINED,
                      CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1, kCanvasUndefinedKeyword),
      0);
  // The counterpart of the check above: with an area of 8x4 the same name is looked up and gives
  // 2.
  EXPECT_EQ(draw_canvas_image(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 0,
                              "nothing.png", 0, 0, 0, 0, nullptr),
            2);
  engine.calls.clear();
  EXPECT_EQ(draw_canvas_image(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 0, "face.png",
                              0, 0, 0, 0, nullptr),
            0);
  // The draw call itself gives no place or size, so the 8x4 comes from the context, and the whole
  // 4x2 image is stretched over it.
  EXPECT_EQ(engine.With("texture"), std::vector<std::string>{"texture 0 0 8 4 from 0 0 4 2"});
  ASSERT_EQ(pop_canvas_context(canvas), 0);
  ASSERT_EQ(end_canvas_drawing(canvas), 0);
  // As with direct draws, the texture stays with the cache file and has to be freed by hand.
  cachefile* file = open_cache_file(cache, "face.png", 0, kCacheOpenLookup);
  ASSERT_NE(file, nullptr);
  free_graphics_asset(graphics, get_cache_device_handle(file));
  close_cache_file(cache, file);
}

// The first draw creates the system, the second finds its texture lost, and the third runs while
// tracking instead of drawing. The engine's call list shows what was made again each time.
TEST_F(GraphicsImageTest, ParticleSystemsAreMadeAgainWhenTheEngineLostThem) {
  // All zero at first: a system handle of 0 makes the first draw create the system, and with no
  // particles set the count stays 0. The draw call still reaches the engine.
  GraphicsParticleRecord record{};
  ASSERT_EQ(load_graphics_image_bitmap(graphics, "face.png", &record.bitmap), 0);
  const GfxRectI sprites[1] = {{0, 0, 4, 2}};
  record.capacity = 8;
  record.sprites = sprites;
  record.sprite_count = 1;
  ASSERT_EQ(begin_canvas_drawing(canvas), 0);
  engine.calls.clear();
  EXPECT_EQ(draw_canvas_particle_system(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 1,
                                        1, &record),
            0);
  // Capacity 8 shows in the creation call. The reset flag is 1 here, which puts the save, reset
  // and restore around the particles.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"particle system 8", "save", "reset",
                                                    "particles", "restore"}));
  // The texture went away with the engine's assets: it is made again.
  engine.deleteAsset(Graphics::Asset::FromHandle(record.bitmap->asset));
  record.bitmap->asset = 0;
  engine.calls.clear();
  EXPECT_EQ(draw_canvas_particle_system(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 1,
                                        0, &record),
            0);
  // Only the texture is created; the system is still valid and is used again. With the reset flag
  // 0 there is no save or restore.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"create 4 2 16 0", "particles"}));
  ASSERT_EQ(end_canvas_drawing(canvas), 0);

  ASSERT_EQ(begin_canvas_tracking(canvas), 0);
  // Tracking is switched on for the element so that its draw adds to the tracked area.
  ASSERT_EQ(set_canvas_element_tracking(canvas, 1), 0);
  EXPECT_EQ(draw_canvas_particle_system(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 1,
                                        0, &record),
            0);
  GraphicsArea area;
  ASSERT_EQ(get_canvas_tracking(canvas, &area), 0);
  // The covers-screen flag is 1, so the area is the whole 400x400 screen and not a box taken from
  // the element.
  EXPECT_EQ((std::vector<int>{area.x, area.y, area.width, area.height}),
            (std::vector<int>{0, 0, 400, 400}));
  ASSERT_EQ(end_canvas_tracking(canvas), 0);
  EXPECT_EQ(delete_graphics_image_bitmap(graphics, record.bitmap), 0);
}

// Two images on a ROM volume, one right behind its record, the other
// addressed by its location. The records carry the image fields of a cache
// file record.
class GraphicsRomImageTest : public GraphicsImageTest {
 protected:
  // The base fixture supplies ctx and the cache. The image fields are filled in before the volume
  // is handed to the new context, so it never holds records without a format or size.
  void SetUp() override {
    GraphicsImageTest::SetUp();
    ASSERT_NE(rom.data(), nullptr);
    SetImage("dial", 4, 2);
    SetImage("hand", 2, 2);
    romfs = create_romfs_context(ctx);
    ASSERT_NE(romfs, nullptr);
    romfs_volume volume = rom.volume();
    ASSERT_EQ(set_rom_files(romfs, 0, &volume), 0);
  }
  // The ROM context goes first, while the ctx it was created with still exists.
  void TearDown() override {
    delete_romfs_context(romfs);
    GraphicsImageTest::TearDown();
  }
  // Finds the record through the context, as drawing code would. The index is a required output
  // that the tests do not need.
  const uint8_t* RomRecord(const char* name) {
    int index = -1;
    return find_rom_file_from_all_volumes(romfs, name, &index);
  }
  // 32-bit pixels (format word 0x208888), no padding.
  void SetImage(const char* name, int width, int height) {
    // Looks into the volume directly, not through romfs, because SetUp calls this before that
    // context exists.
    romfs_volume volume = rom.volume();
    const uint8_t* record = find_rom_file(&volume, name, static_cast<int>(strlen(name)));
    ASSERT_NE(record, nullptr);
    // The Put calls take offsets from the start of the volume, so the record's pointer is turned
    // into one. The field constants are then added as offsets inside the record.
    size_t at = static_cast<size_t>(record - rom.data());
    rom.Put32(at + kCacheFormatAt, 0x208888);
    rom.Put32(at + kCachePaddingAt, 0);
    rom.Put16(at + kCacheWidthAt, static_cast<uint16_t>(width));
    rom.Put16(at + kCacheHeightAt, static_cast<uint16_t>(height));
  }
  // The contents are 4 * 2 * 4 = 32 and 2 * 2 * 4 = 16 bytes, matching the sizes that SetUp writes
  // into the records.
  pruli::testing::RomImage rom{
      {{"dial", std::string(4 * 2 * 4, '\x80')}, {"hand", std::string(2 * 2 * 4, '\x40')}}};
  romfs_context* romfs = nullptr;
};

TEST_F(GraphicsRomImageTest, RomImagesDrawFromTheVolumeAndKeepNoTexture) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  // Compares two truth values: exactly one image may lie right behind its record. It does not
  // matter which, but if both were stored alike one of the two ways to find the pixels would go
  // untested.
  ASSERT_NE(get_romfs_file_buffer(RomRecord("dial")) == RomRecord("dial") + kRomRecordSize,
            get_romfs_file_buffer(RomRecord("hand")) == RomRecord("hand") + kRomRecordSize)
      << "one image follows its record, the other is addressed";
  const struct {
    const char* name;
    const char* drawn;
  } cases[] = {
      {"dial", "texture 10 20 50 40 from 0 0 4 2"},
      {"hand", "texture 10 20 50 40 from 0 0 2 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint8_t* record = RomRecord(c.name);
    ASSERT_NE(record, nullptr);
    // A copy of the record, compared after the draws, would show a texture handle or any other
    // field written back to the volume.
    std::vector<uint8_t> before(record, record + kRomRecordSize);
    // The second round tells a remembered texture from a new one: had the first draw kept it,
    // there would be no "create" call here.
    for (int round = 0; round < 2; ++round) {
      engine.calls.clear();
      // The path is not looked up in the cache: "nothing.png" is not there.
      ASSERT_EQ(draw_graphics_image(graphics, 10, 20, 40, 20, 1, 1, &brush, 0, "nothing.png", 0, 0,
                                    0, 0, record),
                0);
      EXPECT_EQ(engine.With("texture"), std::vector<std::string>{c.drawn});
      EXPECT_EQ(engine.With("create").size(), 1u) << "made again for every draw";
      EXPECT_EQ(engine.textures_alive, 0) << "and deleted after it";
    }
    EXPECT_EQ(std::vector<uint8_t>(record, record + kRomRecordSize), before)
        << "the volume is read-only";
  }

  // Through the canvas, over the context's area.
  ASSERT_EQ(begin_canvas_drawing(canvas), 0);
  ASSERT_EQ(push_canvas_context(canvas), 0);
  ASSERT_EQ(
      set_canvas_area(canvas, Len(0), Len(0), Len(8), Len(4), Absent(), Absent(), CANVAS_UNDEFINED,
                      CANVAS_UNDEFINED, CANVAS_UNDEFINED, 1, kCanvasUndefinedKeyword),
      0);
  engine.calls.clear();
  // Source x is 1 and the sizes are 0, so the part drawn runs from 1 to the right edge at 4, over
  // the full height of 2.
  EXPECT_EQ(draw_canvas_image(canvas, CANVAS_UNDEFINED_SHORT, CANVAS_UNDEFINED_SHORT, 0, "dial", 1,
                              0, 0, 0, RomRecord("dial")),
            0);
  EXPECT_EQ(engine.With("texture"), std::vector<std::string>{"texture 0 0 8 4 from 1 0 4 2"});
  EXPECT_EQ(engine.textures_alive, 0);
  ASSERT_EQ(pop_canvas_context(canvas), 0);
  ASSERT_EQ(end_canvas_drawing(canvas), 0);
}

// Buffer lengths against the rows of the image, and element sizes against
// the part of the image drawn.
TEST_F(GraphicsRomImageTest, MismatchedLengthsAndSizesAreLogged) {
  ASSERT_EQ(enable_graphics_drawing(graphics), 0);
  // A buffer longer than the rows is logged and still drawn: 2x2 needs 8 * 2 = 16 of the 32 bytes.
  // A shorter one is logged and refused: 4x3 needs 16 * 3 = 48. A width of 0 is refused without a
  // message.
  const struct {
    const char* name;
    int width, height;  // the image's size in its record ("dial" holds 32 bytes)
    // Fractions are used to show that sizes are rounded before they are compared: 2.4 and 1.6 both
    // become 2, which matches the 2x2 part drawn.
    float element_width, element_height;
    // 0 takes the full width. With 2, the element is compared with the part drawn, so 2x2 is not
    // reported although the image is 4x2.
    int source_width;
    int result;
    bool drawn;
    const char* logged;  // null: nothing logged
  } cases[] = {
      {"dial", 4, 2, 4, 2, 0, 0, true, nullptr},
      {"dial", 4, 2, 40, 20, 0, 0, true, "Invalid image size: dial: 40x20 != 4x2x4"},
      {"dial", 4, 2, 2, 2, 2, 0, true, nullptr},        // the left half at its own size
      {"dial", 4, 2, 2.4f, 1.6f, 2, 0, true, nullptr},  // rounds to 2 x 2
      {"dial", 2, 2, 2, 2, 0, 0, true, "Invalid image length: dial: 32 != 8x2 (2x2*4)"},
      {"dial", 4, 3, 4, 3, 0, 22, false, "Invalid image length: dial: 32 != 16x3 (4x3*4)"},
      {"dial", 0, 2, 4, 2, 0, 22, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.element_width
                                    << "x" << c.element_height);
    // Rewrites the record in the volume already in use. Each case sets its own size, so none
    // depends on the one before it.
    SetImage(c.name, c.width, c.height);
    engine.calls.clear();
    // A new capture in each pass keeps messages of earlier cases out of the checks.
    vek::android_log::ScopedCapture log;
    EXPECT_EQ(draw_graphics_image(graphics, 0, 0, c.element_width, c.element_height, 1, 1, &brush,
                                  0, c.name, 0, 0, c.source_width, 0, RomRecord(c.name)),
              c.result);
    EXPECT_EQ(engine.With("texture").size(), c.drawn ? 1u : 0u);
    // Holds for refused images too: a refusal must not leave a texture behind.
    EXPECT_EQ(engine.textures_alive, 0);
    if (c.logged == nullptr) {
      // The shared beginning of both messages is searched for, so neither a length nor a size may
      // be reported.
      EXPECT_FALSE(log.Contains("Invalid image")) << testing::PrintToString(log.Texts("pruli"));
    } else {
      EXPECT_TRUE(log.Contains(c.logged)) << testing::PrintToString(log.Texts("pruli"));
    }
  }
  // Outside drawing mode nothing is drawn and no size logged.
  ASSERT_EQ(disable_graphics_drawing(graphics), 0);
  // The last case left a width of 0. With 4x2 restored, the 40x20 element is the same mismatch
  // that was logged in drawing mode above, so silence here comes from the mode alone.
  SetImage("dial", 4, 2);
  vek::android_log::ScopedCapture log;
  EXPECT_EQ(draw_graphics_image(graphics, 0, 0, 40, 20, 1, 1, &brush, 0, "dial", 0, 0, 0, 0,
                                RomRecord("dial")),
            0);
  EXPECT_FALSE(log.Contains("Invalid image size"));
}

}  // namespace
