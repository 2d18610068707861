// A view's assets in the asset cache: opening them for the peer, the
// missing-file checks, fonts dropped and opened by version, timed text files
// laid out again, pushing and resetting files (alone and by manifest), the
// font deletion hook and the cache reset of a restart.
#include "view/view_assets.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cache/cache.h"
#include "cache/cache_assets.h"
#include "cache/cache_test_util.h"
#include "cache/cache_timed.h"
#include "event/event_context.h"
#include "gl/gfx.h"
#include "gl/gfx_engine.h"
#include "glue/glue.h"
#include "libc/pruli_string.h"
#include "pathroot/pathroot.h"
#include "prulilib/prulilib.h"
#include "svgml/svgml.h"
#include "svgml/svgml_handles.h"
#include "svgml/svgml_names.h"
#include "svgml/svgml_test_util.h"
#include "testing/fake_host.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;

// Text elements whose line layout was dropped, by id.
std::vector<std::string> g_relayouts;
// Elements of this view are recorded by their bare id, those of other views with "other:" in
// front.
svgml* g_relayout_view = nullptr;

}  // namespace

// The markup engine calls this hook to drop a text element's layout; the
// test's definition stands in for the text engine's and records the call.
extern "C" int reset_text_layout(svgml* view, svgelement* element) {
  // An element without an id has no name to look up and is recorded as "?".
  const char* id = element->id != 0 ? get_svgml_name(view, element->id) : nullptr;
  g_relayouts.push_back(std::string(view == g_relayout_view ? "" : "other:") +
                        (id != nullptr ? id : "?"));
  return 0;
}

namespace {

// The text engine's fonts: a list of font paths with watermarks.
struct Fonts {
  // One entry of the list: the usual path, the path given when the extended one is asked for, and
  // the version that DropStaleFonts compares with the cached file.
  struct Font {
    std::string path;
    std::string extended;
    uint16_t watermark;
  };
  std::vector<Font> list;
  int deletes = 0;
  // What delete_fonts answers; a test sets it to a non-zero value to make the text engine refuse.
  int delete_result = 0;
  std::vector<std::string> glyph_deletes;
  // Runs inside delete_fonts, so a test can look at the cache at the very moment the fonts are
  // deleted.
  std::function<void()> on_delete;

  // The functions are lambdas without captures, as plain function pointers require, and reach
  // their state through `user`. This object must therefore outlive every use of the table.
  cache_text_fonts Api() {
    cache_text_fonts api{};
    api.user = this;
    api.get_font = [](void* u, int index, int extended, char* out, int size, uint16_t* watermark) {
      auto* self = static_cast<Fonts*>(u);
      // A non-zero answer past the end of the list is what ends WalkFonts.
      if (index >= static_cast<int>(self->list.size())) return 2;
      const Font& f = self->list[index];
      // An entry whose chosen path is empty is still answered with 0, which WalkFonts takes as one
      // to skip.
      pruli_strlcpy(out, (extended ? f.extended : f.path).c_str(), size);
      *watermark = f.watermark;
      return 0;
    };
    api.delete_fonts = [](void* u) {
      auto* self = static_cast<Fonts*>(u);
      self->deletes++;
      if (self->on_delete) self->on_delete();
      return self->delete_result;
    };
    api.glyph_map_delete_path = [](void* u, const char* path) {
      static_cast<Fonts*>(u)->glyph_deletes.push_back(path);
      return 0;
    };
    return api;
  }
};

// The offload link: what was sent and discarded.
struct Link {
  std::vector<std::string> sent;
  std::vector<std::string> discarded;
  // The answer to each send; a test changes it to stand for a peer that refuses the file.
  int send_result = 0;

  cache_offload_link Api() {
    cache_offload_link api{};
    api.user = this;
    api.send_asset = [](void* u, const char* path, int size, cachefile* file) {
      auto* self = static_cast<Link*>(u);
      // The size handed over includes the terminating zero.
      EXPECT_EQ(size, static_cast<int>(strlen(path)) + 1);
      // Checks the order inside file_push: the file may not be closed before it has been sent.
      EXPECT_GT(get_cache_open(file), 0) << "sent while open";
      self->sent.push_back(path);
      return self->send_result;
    };
    api.discard_asset = [](void* u, const char* path, int) {
      static_cast<Link*>(u)->discarded.push_back(path);
      return 0;
    };
    return api;
  }
};

// One text and the span of time in which it is shown.
struct TimedText {
  const char* text;
  uint32_t begin, end;
};

// A stored timed file of texts (latest end first).
std::string TimedFile(gluecontext* ctx, const std::vector<TimedText>& items) {
  // Builds the file in memory with the cache's own functions: a header, one item per text, then
  // the whole written out as bytes. Items are appended in the order given, so the caller has to
  // put the latest end first.
  void* holder = nullptr;
  int32_t length = 0, allocated = 0;
  std::string bytes;
  EXPECT_EQ(init_timed_cache_file_header(ctx, &holder, &length, &allocated, kTimedFlagTexts,
                                         static_cast<int>(items.size())),
            0);
  for (const auto& item : items) {
    // Texts of up to 15 characters fit; a longer one would be cut by the copy.
    auto* data = static_cast<char*>(glueAllocMemory(ctx, 5, 16));
    pruli_strlcpy(data, item.text, 16);
    // The length counts the terminating zero: "sun" is stored with length 4.
    EXPECT_EQ(append_timed_cache_item_header(holder, static_cast<int32_t>(strlen(item.text)) + 1, 1,
                                             item.begin, item.end, 0, 0, 0, data),
              0);
  }
  EXPECT_EQ(write_timed_cache_file(
                holder,
                [](void* u, const void* b, int n) {
                  // The writer hands the file over in pieces, which are appended one after the
                  // other.
                  static_cast<std::string*>(u)->append(static_cast<const char*>(b), n);
                  return 0;
                },
                &bytes),
            0);
  // The items go first, as they are reached through the holder. The engine fixture expects no
  // memory to be outstanding at its end, so both calls are needed.
  free_timed_cache_items(ctx, holder);
  glueFreeMemory(ctx, holder);
  return bytes;
}

class ViewAssetsTest : public svgml_testing::SvgmlTest {
 protected:
  void SetUp() override {
    // The record is global and would otherwise carry entries over from the test before.
    g_relayouts.clear();
    // The process id and the test's name make the folder unique, so tests that run side by side do
    // not share files.
    root = fs::temp_directory_path() /
           ("pruli_view_assets_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "faces");
    fs::create_directories(root / "fonts");
    old_cwd = fs::current_path();
    // Working folder and path root are both set to the test's folder, so that relative names such
    // as "faces/dot.png" lead there. This is done before the engine and the cache are set up.
    fs::current_path(root);
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    SvgmlTest::SetUp();
    // Needs the engine context made by the base class's SetUp just above.
    cache = static_cast<cachecontext*>(create_cache(ctx));
    ASSERT_NE(cache, nullptr);
    glueSetCacheContext(ctx, cache);
    glueSetCacheFileLoadedCallback(ctx, cache_file_loaded_callback);
    // Sleeps asked for by the cache return at once, so no test has to wait for them.
    set_cache_sleep_function(
        cache, [](void*, int) {}, nullptr);
    // The table is copied into a member before it is installed, because the cache is given its
    // address.
    api = fonts.Api();
    set_cache_text_fonts(cache, &api);
    link_api = link.Api();
    set_cache_offload_link(cache, &link_api);
    // Without a text blob WalkFonts visits nothing, and the font tests would pass without checking
    // anything.
    blob = textblob_create(ctx, 64);
    glueSetTextBlob(ctx, blob);
  }
  void TearDown() override {
    // Detached from the engine before it is deleted, so the engine does not keep a pointer to
    // freed memory.
    glueSetTextBlob(ctx, nullptr);
    textblob_delete(ctx, blob);
    // The views go before the cache: deleting the first one moves the next to the front, until the
    // list is empty.
    while (glueGetSVGML(ctx) != nullptr)
      EXPECT_EQ(delete_svgml(static_cast<svgml*>(glueGetSVGML(ctx))), 0);
    EXPECT_EQ(delete_cache(cache), 0);
    glueSetCacheContext(ctx, nullptr);
    SvgmlTest::TearDown();
    scoped.reset();
    // The old folder is restored first, so that the folder removed next is no longer the working
    // one.
    fs::current_path(old_cwd);
    fs::remove_all(root);
    g_relayout_view = nullptr;
  }
  void Write(const fs::path& name, const std::string& content) {
    std::ofstream(root / name, std::ios::binary) << content;
  }
  // Writes the markup to "faces" and loads it from there, so the view has a real path against
  // which its image hrefs are resolved.
  svgml* Read(const char* name, const std::string& markup) {
    Write(fs::path("faces") / name, markup);
    std::string path = std::string("faces/") + name;
    svgml* view =
        load_svgml(nullptr, ctx, path.c_str(), 300, 300, 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(view, nullptr);
    return view;
  }
  // Asks whether a lookup by path succeeds. After a reset it does not, even though the entry
  // itself may still exist.
  bool Cached(const char* path) { return find_cache_file(cache, path) != nullptr; }
  // Opens and closes a file so that it is cached.
  void Cache(const char* path, int type = kCacheTypeNone) {
    // The load runs the cache's loaded callback, which some tests rely on.
    cachefile* file = open_cache_file_with_type(cache, path, type, 0, kCacheOpenLoad, 0);
    ASSERT_NE(file, nullptr) << path;
    close_cache_file(cache, file);
  }

  fs::path root, old_cwd;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  cachecontext* cache = nullptr;
  Fonts fonts;
  // Both tables are members so that they live as long as the cache which points to them; TearDown
  // deletes the cache before they go.
  cache_text_fonts api{};
  Link link;
  cache_offload_link link_api{};
  void* blob = nullptr;
};

// Image hrefs are taken relative to the view, so "dot.png" becomes "faces/dot.png". A text-href is
// used as it stands, so "weather.txt" lies in the root. The rest are cases to be passed over:
// images inside defs and symbol, an image without href and a text without file.
const char kFace[] =
    "<svg id='face'>\n"
    "<image id='dot' href='dot.png'/>\n"
    "<defs><image id='hidden' href='hidden.png'/></defs>\n"
    "<symbol id='sym'><image id='inner' href='symbol.png'/></symbol>\n"
    "<image id='bare'/>\n"
    "<text id='weather' text-href='weather.txt'>sun</text>\n"
    "<text id='plain'>no file</text>\n"
    "</svg>\n";

TEST_F(ViewAssetsTest, OpeningAViewsAssetsLoadsWhatItShowsAndNothingElse) {
  // A real picture of one pixel, so that the width read back from the cache proves it was decoded.
  cache_testing::Bytes png = cache_testing::EncodePng(1, 1, PNG_FORMAT_RGBA, {1, 2, 3, 4});
  Write("faces/dot.png", std::string(png.begin(), png.end()));
  Write("weather.txt", "rain");
  // The skipped files do exist, so their absence from the cache comes from the skipped subtree and
  // not from a failed open.
  Write("faces/hidden.png", "x");
  Write("faces/symbol.png", "x");
  Write("fonts/a.ttf", "font a");
  fonts.list = {{"fonts/a.ttf", "fonts/a-ext.ttf", 0}};
  svgml* view = Read("face.svgml", kFace);

  EXPECT_EQ(is_any_image_or_text_href_file_missing(view), 1);
  EXPECT_EQ(is_any_font_file_missing(view), 1);
  EXPECT_EQ(open_svgml_font_and_image_files(view), 0);

  EXPECT_TRUE(Cached("faces/dot.png"));
  EXPECT_EQ(get_cache_width(find_cache_file(cache, "faces/dot.png")), 1);
  EXPECT_TRUE(Cached("weather.txt"));
  EXPECT_TRUE(Cached("fonts/a.ttf"));
  EXPECT_FALSE(Cached("faces/hidden.png")) << "defs are skipped";
  EXPECT_FALSE(Cached("faces/symbol.png")) << "symbols are skipped";
  // The fonts are deleted once per call, before the cached font files are compared with the blob.
  EXPECT_EQ(fonts.deletes, 1);
  // Each was closed again.
  for (int i = 1; i < get_cache_count(cache); i++)
    EXPECT_EQ(get_cache_open(get_cache_file(cache, i)), 0) << i;
  EXPECT_EQ(is_any_font_file_missing(view), 0);
  EXPECT_EQ(is_any_image_or_text_href_file_missing(view), 0);
}

TEST_F(ViewAssetsTest, ALottiePlayerGoesToTheLottieParser) {
  // Ids of the elements given to the parser, in the order of the walk.
  struct Seen {
    std::vector<std::string> ids;
  } seen;
  cache_lottie_parser parser{};
  parser.user = &seen;
  parser.parse = [](void*, const char*, int, int*) -> void* { return nullptr; };
  parser.release = [](void*, void*) {};
  parser.offload_actions = [](void* u, void* v, uint32_t element) {
    auto* view = static_cast<svgml*>(v);
    // The handle is turned back into its element, which works because WalkAssets deletes it after
    // the visit.
    const svgelement* record = get_svgelem(view, element, nullptr);
    static_cast<Seen*>(u)->ids.push_back(record != nullptr ? get_svgml_name(view, record->id)
                                                           : "?");
    return 0;
  };
  set_cache_lottie_parser(cache, &parser);
  // Of the three canvases only "spin" qualifies: "other" has another widget type and "template"
  // lies inside defs.
  svgml* view =
      Read("anim.svgml",
           "<svg id='a'><canvas id='spin' type='LottiePlayer'/><canvas id='other' type='Clock'/>"
           "<defs><canvas id='template' type='LottiePlayer'/></defs></svg>");
  EXPECT_EQ(open_svgml_font_and_image_files(view), 0);
  EXPECT_EQ(seen.ids, (std::vector<std::string>{"spin"}));
  EXPECT_EQ(is_any_image_or_text_href_file_missing(view), 0) << "the animation is not an image";
  // The parser is a local variable, so it is taken out of the cache before it goes out of scope.
  set_cache_lottie_parser(cache, nullptr);
}

TEST_F(ViewAssetsTest, TheMissingChecksNameEveryKindOfFile) {
  svgml* view = Read("face.svgml", kFace);
  fonts.list = {{"fonts/a.ttf", "fonts/a-ext.ttf", 0}};
  // Each row caches at most one file, and the view needs both an image and a text file. A single
  // one is thus not enough, and the check must still answer 1.
  struct Case {
    const char* cached;  // the only file in the cache
    int images;
    int fonts;
  } cases[] = {
      {nullptr, 1, 1},
      {"faces/dot.png", 1, 1},  // the text file still misses
      {"weather.txt", 1, 1},    // the image still misses
  };
  for (const auto& c : cases) {
    // Empties the cache, so a row does not profit from the file of the row before.
    reset_cache(cache, 0);
    if (c.cached != nullptr) {
      Write(c.cached, "bytes");
      Cache(c.cached, kCacheTypeBinary);
    }
    // The font column stays 1 throughout, since none of the rows caches the font.
    EXPECT_EQ(is_any_image_or_text_href_file_missing(view), c.images)
        << (c.cached ? c.cached : "none");
    EXPECT_EQ(is_any_font_file_missing(view), c.fonts);
  }
  Write("faces/dot.png", "bytes");
  Write("weather.txt", "bytes");
  Write("fonts/a.ttf", "bytes");
  Cache("faces/dot.png", kCacheTypeBinary);
  Cache("weather.txt", kCacheTypeBinary);
  EXPECT_TRUE(Cached("faces/dot.png"));
  EXPECT_TRUE(Cached("weather.txt"));
  EXPECT_EQ(is_any_image_or_text_href_file_missing(view), 0);
  // The low-power peer asks for the fonts' extended paths.
  Cache("fonts/a.ttf", kCacheTypeFont);
  EXPECT_EQ(is_any_font_file_missing(view), 0);
  // Turning on feature 36 makes the walk ask for "fonts/a-ext.ttf", which is not cached, although
  // the usual path is.
  glueEnable(ctx, 36, 1);
  EXPECT_EQ(is_any_font_file_missing(view), 1);
  glueEnable(ctx, 36, 0);
  // Without a text blob there are no fonts to miss.
  glueSetTextBlob(ctx, nullptr);
  // With the cache emptied, a walk over the fonts would find one missing. The answer 0 therefore
  // shows that no walk took place.
  reset_cache(cache, 0);
  EXPECT_EQ(is_any_font_file_missing(view), 0);
  glueSetTextBlob(ctx, blob);
}

TEST_F(ViewAssetsTest, CachedFontsStayOnlyWhileTheBlobUsesThatVersion) {
  for (const char* name : {"fonts/same.ttf", "fonts/newer.ttf", "fonts/unused.ttf"})
    Write(name, name);
  for (const char* name : {"fonts/same.ttf", "fonts/newer.ttf", "fonts/unused.ttf"})
    Cache(name, kCacheTypeFont);
  // The pointers stay usable over the call, because a file is reset in place; the checks below
  // compare them and read from them.
  cachefile* same = find_cache_file(cache, "fonts/same.ttf");
  cachefile* newer = find_cache_file(cache, "fonts/newer.ttf");
  cachefile* unused = find_cache_file(cache, "fonts/unused.ttf");
  uint32_t same_mark = get_cache_watermark(same), newer_mark = get_cache_watermark(newer);
  // The first font keeps its cached version, the second is asked for in a version 7 higher, and
  // the third is not listed, which makes it unused.
  fonts.list = {{"fonts/same.ttf", "", static_cast<uint16_t>(same_mark)},
                {"fonts/newer.ttf", "", static_cast<uint16_t>(newer_mark + 7)}};
  svgml* view = Read("plain.svgml", "<svg id='p'/>");

  ASSERT_EQ(open_svgml_font_and_image_files(view), 0);
  EXPECT_EQ(find_cache_file(cache, "fonts/same.ttf"), same);
  EXPECT_EQ(get_cache_watermark(same), same_mark) << "kept as it was";
  // The new watermark comes from loading the file again and need not equal the one the blob asked
  // for.
  EXPECT_NE(get_cache_watermark(newer), newer_mark) << "reloaded";
  EXPECT_TRUE(Cached("fonts/newer.ttf")) << "opened again for the blob";
  EXPECT_EQ(get_cache_hash(unused), 0u) << "dropped";
  EXPECT_FALSE(Cached("fonts/unused.ttf"));

  // A text engine that cannot delete its fonts fails the whole step.
  fonts.delete_result = 5;
  EXPECT_EQ(open_svgml_font_and_image_files(view), 22);
}

TEST_F(ViewAssetsTest, ALoadedTimedTextFileLaysOutTheTextsThatShowIt) {
  // This view shows the file in one text and another file in a second one, which must not be
  // touched.
  g_relayout_view = Read("a.svgml",
                         "<svg id='a'><text id='now' text-href='news.timed'>-</text>"
                         "<text id='else' text-href='other.timed'>-</text></svg>");
  Read("b.svgml", "<svg id='b'><text id='too' text-href='news.timed'>-</text></svg>");
  // The two texts are given with the later end first, the order a timed file needs.
  std::string bytes = TimedFile(ctx, {{"sun", 0, 0xFFFFFFF0u}, {"rain", 0, 0xFFFFFF00u}});
  Write("news.timed", bytes);
  Write("plain.txt", "not timed");

  // Loading is enough: the cache's loaded callback leads to relayout_timed_text_files, which goes
  // through both views.
  Cache("news.timed");
  // The order in which the views are visited does not matter here, but a text laid out twice would
  // show up as an extra entry.
  std::multiset<std::string> seen(g_relayouts.begin(), g_relayouts.end());
  EXPECT_EQ(seen, (std::multiset<std::string>{"now", "other:too"}));

  // An ordinary text file lays nothing out.
  g_relayouts.clear();
  Cache("plain.txt");
  EXPECT_TRUE(g_relayouts.empty());
}

TEST_F(ViewAssetsTest, TheCacheUpdateRedrawsEveryViewThatIsNotDeleted) {
  svgml* shown = Read("a.svgml", "<svg id='a'/>");
  svgml* gone = Read("b.svgml", "<svg id='b'/>");
  // The view is marked by hand and stays in the engine's list, so the update meets it and has to
  // pass it over.
  gone->view_flags |= SVGML_VIEW_DELETED;
  int redisplays = host.redisplays;
  EXPECT_EQ(glue_cache_update(ctx), 0);
  EXPECT_NE(shown->view_flags & SVGML_VIEW_FULL_REDRAW, 0u);
  EXPECT_EQ(gone->view_flags & SVGML_VIEW_FULL_REDRAW, 0u);
  EXPECT_GT(host.redisplays, redisplays);
  // Taken back so that TearDown finds an ordinary view to delete.
  gone->view_flags &= ~static_cast<uint32_t>(SVGML_VIEW_DELETED);
}

// --- Push and reset ---------------------------------------------------------------

const char kManifest[] =
    "<manifest>\n"
    "<file href='one.bin'/>\n"
    "<file href=''/>\n"
    "<file href='two.bin'/>\n"
    "<file href='three.bin'/>\n"
    "</manifest>\n";

TEST_F(ViewAssetsTest, AManifestPushesEachFileAndKeepsOrSendsByFlags) {
  for (const char* name : {"one.bin", "two.bin", "three.bin"}) Write(name, name);
  Write("set.manifest", kManifest);
  // Loads of the listed files (the manifest itself is read through the
  // cache too).
  int loads = 0;
  // The callback must be a plain function pointer and cannot capture `loads`, so it reaches it
  // through a static pointer.
  static int* counter;
  counter = &loads;
  glueSetCacheFileLoadedCallback(ctx, [](gluecontext* c, void* f) {
    uint32_t hash = get_cache_hash(static_cast<cachefile*>(f));
    for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
      // A cached file is recognised by the hash of its path. The manifest's own load matches none
      // of the three names and is not counted.
      if (pruli_hash(name, static_cast<int>(strlen(name))) == hash) (*counter)++;
    }
    // The usual callback still runs, so the cache behaves as in the other tests.
    return cache_file_loaded_callback(c, f);
  });

  // Loaded and deleted again, nothing sent.
  EXPECT_EQ(cache_file_push(ctx, 0, "set.manifest"), 0);
  EXPECT_EQ(loads, 3);
  EXPECT_TRUE(link.sent.empty());
  for (const char* name : {"one.bin", "two.bin", "three.bin"}) EXPECT_FALSE(Cached(name)) << name;
  EXPECT_EQ(glueGetSVGML(ctx), nullptr) << "the manifest document is gone";

  // Sent and kept.
  EXPECT_EQ(cache_file_push(ctx, kCacheFileKeep | kCacheFilePeer, "set.manifest"), 0);
  // The files are sent in the order in which the manifest lists them.
  EXPECT_EQ(link.sent, (std::vector<std::string>{"one.bin", "two.bin", "three.bin"}));
  for (const char* name : {"one.bin", "two.bin", "three.bin"}) EXPECT_TRUE(Cached(name)) << name;

  // A file already cached is loaded afresh.
  loads = 0;
  // The file is cached from the push before, so a count of 1 shows that it was deleted and read
  // again.
  EXPECT_EQ(cache_file_push(ctx, kCacheFileKeep, "two.bin"), 0);
  EXPECT_EQ(loads, 1);
}

TEST_F(ViewAssetsTest, PushFailuresEndTheWalkAndAreReturned) {
  Write("one.bin", "1");
  Write("three.bin", "3");
  Write("set.manifest", kManifest);  // two.bin is missing
  // The 2 comes from the missing second file. The first one was handled before it and stays cached
  // because of the keep flag.
  EXPECT_EQ(cache_file_push(ctx, kCacheFileKeep, "set.manifest"), 2);
  EXPECT_TRUE(Cached("one.bin"));
  EXPECT_FALSE(Cached("three.bin")) << "the walk ended at the missing file";

  Write("other.manifest", "<svg><file href='one.bin'/></svg>");
  // The document loads but its root is not a manifest, which gives 22; one that cannot be loaded
  // at all gives 12.
  EXPECT_EQ(cache_file_push(ctx, kCacheFileKeep, "other.manifest"), 22);
  EXPECT_EQ(cache_file_push(ctx, kCacheFileKeep, "absent.manifest"), 12);

  // A file in use cannot be pushed afresh.
  cachefile* open = open_cache_file(cache, "one.bin", 0, kCacheOpenLoad);
  ASSERT_NE(open, nullptr);
  // The push starts by deleting the cached copy. With the file open that fails with 16, which is
  // returned before anything is loaded.
  EXPECT_EQ(cache_file_push(ctx, kCacheFileKeep, "one.bin"), 16);
  close_cache_file(cache, open);

  // A refused send still closes and (without keep) deletes the file.
  link.send_result = 5;
  EXPECT_EQ(cache_file_push(ctx, kCacheFilePeer, "three.bin"), 5);
  EXPECT_FALSE(Cached("three.bin"));
  // An engine without an offload link has no peer: the link is down (32),
  // which is the caller's to report.
  set_cache_offload_link(cache, nullptr);
  // The file itself was loaded and kept; the last check of the test shows that it was closed in
  // spite of the failed send.
  EXPECT_EQ(cache_file_push(ctx, kCacheFilePeer | kCacheFileKeep, "one.bin"), 32);
  EXPECT_EQ(cache_file_reset(ctx, kCacheFilePeer, "one.bin"), 32);
  EXPECT_EQ(get_cache_open(find_cache_file(cache, "one.bin")), 0);
}

TEST_F(ViewAssetsTest, ResetReloadsInPlaceAndTellsThePeer) {
  Write("pic.bin", "p");
  Cache("pic.bin", kCacheTypeBinary);
  cachefile* pic = find_cache_file(cache, "pic.bin");
  // A reset gives the entry a new watermark, so the old one is noted for the comparison below.
  uint32_t mark = get_cache_watermark(pic);
  int redisplays = host.redisplays;

  EXPECT_EQ(cache_file_reset(ctx, kCacheFileKeep, "pic.bin"), 0);
  EXPECT_NE(get_cache_watermark(pic), mark);
  EXPECT_FALSE(Cached("pic.bin")) << "loaded again at its next use";
  EXPECT_GT(host.redisplays, redisplays);
  // Only a cached font file makes reset_file delete the engine's fonts.
  EXPECT_EQ(fonts.deletes, 0);
  // Not cached: nothing to do.
  EXPECT_EQ(cache_file_reset(ctx, kCacheFileKeep, "pic.bin"), 0);
  // The peer's copy.
  EXPECT_EQ(cache_file_reset(ctx, kCacheFilePeer, "pic.bin"), 0);
  // One entry after three resets: the two calls without the peer flag told the peer nothing.
  EXPECT_EQ(link.discarded, (std::vector<std::string>{"pic.bin"}));

  // A file in use is not reset.
  Cache("pic.bin", kCacheTypeBinary);
  cachefile* open = open_cache_file(cache, "pic.bin", 0, kCacheOpenLoad);
  // The refusal comes from the cache while the file is open and is returned as it is.
  EXPECT_EQ(cache_file_reset(ctx, kCacheFileKeep, "pic.bin"), 22);
  close_cache_file(cache, open);
}

TEST_F(ViewAssetsTest, ResettingAFontDeletesTheFontsAndItsGlyphs) {
  Write("fonts/a.ttf", "font");
  // The rows show what the missing glyph map means. With a map the font's glyphs are deleted and
  // the answer is 0. Without one the answer is 2, unless the low-power role is on, in which case
  // the map is not needed and the answer is 0 again.
  struct Case {
    bool glyph_map;
    int peer;
    int result;
    size_t glyph_deletes;
  } cases[] = {{true, 0, 0, 1}, {false, 0, 2, 0}, {false, 1, 0, 0}};
  for (const auto& c : cases) {
    // Cached anew for each row, since the reset of the row before dropped it.
    Cache("fonts/a.ttf", kCacheTypeFont);
    void* map = c.glyph_map ? glyph_map_new(ctx) : nullptr;
    glueSetGlyphMap(ctx, map);
    glueEnable(ctx, 36, c.peer);
    fonts.deletes = 0;
    fonts.glyph_deletes.clear();
    EXPECT_EQ(cache_file_reset(ctx, kCacheFileKeep, "fonts/a.ttf"), c.result);
    EXPECT_EQ(fonts.deletes, 1);
    EXPECT_EQ(fonts.glyph_deletes.size(), c.glyph_deletes);
    // Holds for the row that returns 2 as well, because the file is reset before the glyph map is
    // looked for.
    EXPECT_FALSE(Cached("fonts/a.ttf"));
    glueSetGlyphMap(ctx, nullptr);
    glyph_map_delete(ctx, map);
  }
  glueEnable(ctx, 36, 0);
}

// --- Fonts and restarts -----------------------------------------------------------

// An engine font as the font manager makes them.
class TestFont : public gfxfont {
 public:
  // An empty client table is enough, as the test does no more than attach a file to the font and
  // take it away.
  TestFont() : gfxfont(GfxClientApi{}) {}
  GfxId getId() override { return GfxIdSkia; }
};

TEST_F(ViewAssetsTest, TheFontDeletionHookClosesTheFontsFile) {
  Write("fonts/a.ttf", "font");
  // Left open on purpose: the font takes over the open file, and the hook has to close it.
  cachefile* file =
      open_cache_file_with_type(cache, "fonts/a.ttf", kCacheTypeFont, 0, kCacheOpenLoad, 0);
  ASSERT_NE(file, nullptr);
  TestFont font;
  gfxSetFontFile(&font, file);
  EXPECT_EQ(delete_font_callback(&font, ctx), 0);
  EXPECT_EQ(get_cache_open(file), 0);
  EXPECT_EQ(gfxGetFontFile(&font), nullptr);
  // The first call took the file away from the font, so a second one has nothing to close and
  // still succeeds.
  EXPECT_EQ(delete_font_callback(&font, ctx), 0) << "a font without file";
  EXPECT_EQ(delete_font_callback(nullptr, ctx), 22);
}

}  // namespace

// A started engine: the cache update timer, and restarts that empty the
// cache and delete the fonts (except the one that keeps texts, fonts and
// cache).
class EngineAssetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pruli_view_assets_restart_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The engine reads relative paths, so the working folder has to be set before it is created.
    old_cwd = fs::current_path();
    fs::current_path(dir);
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    // Starting the engine also makes its cache, which is why it is fetched afterwards and not
    // created here as in the other fixture.
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    cache = static_cast<cachecontext*>(glueGetCacheContext(ctx));
    ASSERT_NE(cache, nullptr);
    api = fonts.Api();
    set_cache_text_fonts(cache, &api);
    std::ofstream(dir / "pic.bin") << "p";
  }
  void TearDown() override {
    // The close event comes before the deletion, and the memory check after both, when nothing the
    // engine allocated may be left.
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }

  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  cachecontext* cache = nullptr;
  Fonts fonts;
  cache_text_fonts api{};
  fs::path dir, old_cwd;
};

TEST_F(EngineAssetsTest, RestartsEmptyTheCacheAfterTheFontsUnlessTheyKeepText) {
  const struct {
    int signal;
    // Whether the cached file survives this restart; the fonts are deleted exactly in the rows
    // where it does not.
    bool kept;
  } cases[] = {{6, true}, {1, false}, {2, false}, {5, false}};
  for (const auto& c : cases) {
    // Done for each row, since the restart before may have emptied the cache.
    cachefile* file =
        open_cache_file_with_type(cache, "pic.bin", kCacheTypeBinary, 0, kCacheOpenLoad, 0);
    ASSERT_NE(file, nullptr);
    close_cache_file(cache, file);
    // Counted per row, so that the check below sees the deletions of this restart alone.
    fonts.deletes = 0;
    // The fonts go first: they hold their files open.
    fonts.on_delete = [&] { EXPECT_NE(find_cache_file(cache, "pic.bin"), nullptr); };
    EXPECT_EQ(signal_event_callback(ctx, host.monotonic_ms, c.signal), 0) << c.signal;
    EXPECT_EQ(find_cache_file(cache, "pic.bin") != nullptr, c.kept) << c.signal;
    // One deletion for a restart that empties the cache and none for the one that keeps it.
    EXPECT_EQ(fonts.deletes, c.kept ? 0 : 1) << c.signal;
  }
}

TEST_F(EngineAssetsTest, TheUpdateTimerStartsOnlyForChangesWithinTwelveHours) {
  // Whole seconds, as timed files use them; the milliseconds cut off here come back in the
  // expected deadline below.
  uint32_t now = static_cast<uint32_t>(host.epoch_ms / 1000);
  const struct {
    const char* name;
    uint32_t seconds;  // until the file's text changes
    // 13 hours are 46800 seconds, beyond the limit of 43200, so no timer starts; 3600 seconds are
    // within it. The late file comes first because a timer started by the other would still be set
    // when it is checked.
    bool timer;
  } cases[] = {{"late.timed", 13 * 3600, false}, {"soon.timed", 3600, true}};
  for (const auto& c : cases) {
    // The end is the last second in which the text is shown, so the change falls one second later,
    // at now + seconds.
    std::string bytes = TimedFile(ctx, {{"now", 0, now + c.seconds - 1}});
    std::ofstream(dir / c.name, std::ios::binary) << bytes;
    cachefile* file = open_cache_file(cache, c.name, 0, kCacheOpenLoad);
    ASSERT_NE(file, nullptr);
    close_cache_file(cache, file);
    int64_t deadline = glueGetNextTimerDeadline(ctx);
    if (c.timer) {
      // Converts the time of the change to the monotonic clock. With an epoch of 1000500 ms, `now`
      // is 1000 and a change 3600 seconds later lies at 4600000 ms, which is 3599500 ms after the
      // present monotonic time.
      int64_t expected =
          host.monotonic_ms + (static_cast<int64_t>(now) + c.seconds) * 1000 - host.epoch_ms;
      EXPECT_NEAR(static_cast<double>(deadline), static_cast<double>(expected), 2.0) << c.name;
    } else {
      // A deadline of 0 means that no timer is set.
      EXPECT_EQ(deadline, 0) << c.name;
    }
  }
}
