// Interned names: fixed ids, selector aliases, length encodings, limits,
// read-only parts and validation.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "svgml/svgml_names.h"
#include "svgml/svgml_test_util.h"

namespace {

using svgml_testing::SvgmlTest;

class NamesTest : public SvgmlTest {
 protected:
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
  }
  uint16_t Intern(const std::string& text) {
    return create_svgml_name_n(view, text.data(), static_cast<int>(text.size()));
  }
  svgml_name_buffer& Names() { return view->record->names; }
  // The names interned into `source` as a read-only part (of even size);
  // the source's RAM part is freed.
  std::vector<uint8_t> ReadOnlyPart(svgml_name_buffer& source) {
    uint32_t size = (source.ram_used + 1) & ~1u;
    std::vector<uint8_t> rom(source.ram, source.ram + size);
    glueFreeMemory(ctx, source.ram);
    return rom;
  }
  svgml* view = nullptr;
};

TEST_F(NamesTest, FixedIdsAndTheFirstName) {
  EXPECT_EQ(find_svgml_name(view, "a"), SVGML_NAME_NONE);  // nothing stored yet
  EXPECT_EQ(create_svgml_name(view, "a"), 4u);
  EXPECT_EQ(find_svgml_name(view, "*"), 2u);
  EXPECT_EQ(find_svgml_name(view, ""), 0u);
  EXPECT_EQ(find_svgml_name(view, "zzz"), 1u);
  EXPECT_STREQ(get_svgml_name(view, 0), "");
  EXPECT_STREQ(get_svgml_name(view, 1), "");
  EXPECT_STREQ(get_svgml_name(view, 2), "*");
  EXPECT_STREQ(get_svgml_name(view, 4), "a");
  EXPECT_EQ(is_existing_name(1), 0);
  EXPECT_EQ(is_existing_name(0), 1);
  // Interning again finds the same entry and adds nothing.
  uint32_t used = Names().ram_used;
  EXPECT_EQ(create_svgml_name(view, "a"), 4u);
  EXPECT_EQ(Names().ram_used, used);
}

TEST_F(NamesTest, SelectorNamesAlsoNameTheirBareText) {
  // "abc" ends at an odd position, ".x" then starts after one pad byte; ".foo"
  // at an even one gets two zero bytes before it.
  for (const char* first : {"abc", "ab"}) {
    uint16_t base = Intern(first);
    ASSERT_NE(base, 0u);
    for (const char* selector : {".foo", "#bar"}) {
      std::string text = std::string(selector) + first;
      uint16_t id = Intern(text);
      ASSERT_GT(id, base);
      EXPECT_EQ(find_svgml_name(view, text.c_str() + 1), id - 1) << text;
      EXPECT_EQ(get_svgml_name(view, id - 1), text.substr(1)) << text;
      EXPECT_EQ(get_svgml_name(view, id), text);
      EXPECT_EQ(validate_svgml_name(view, static_cast<uint16_t>(id - 1)), 1);
      // The bare text is not stored a second time.
      EXPECT_EQ(Intern(text.substr(1)), id - 1);
    }
  }
}

TEST_F(NamesTest, LengthsUseOneOrTwoBytesUpTo8190) {
  struct Case {
    size_t length;
    uint8_t first;
    int second;
  } const cases[] = {{63, 0x80 | 63, -1}, {64, 0xC0, 0x80 | 64}, {200, 0xC1, 0x80 | 72}, {8190, 0xC0 | 63, 0x80 | 126}};
  for (const Case& c : cases) {
    std::string text(c.length, static_cast<char>('a' + c.length % 26));
    uint16_t id = Intern(text);
    ASSERT_NE(id, 0u) << c.length;
    const uint8_t* entry = Names().ram + 2 * id;
    EXPECT_EQ(entry[0], c.first) << c.length;
    if (c.second >= 0) {
      EXPECT_EQ(entry[1], c.second) << c.length;
    }
    EXPECT_EQ(get_svgml_name(view, id), text);
    EXPECT_EQ(find_svgml_name_n(&Names(), text.data(), static_cast<int>(text.size())), id);
  }
  std::string too_long(8191, 'z');
  host.log().Clear();
  EXPECT_EQ(Intern(too_long), 0u);
  EXPECT_TRUE(host.Logged("Error 22"));
}

TEST_F(NamesTest, TheBufferStopsBelowItsLimit) {
  // Entries of 8190 characters take 8194 bytes with their padding: 15 fit,
  // the 16th would reach 0x1FFF0.
  std::vector<uint16_t> ids;
  for (char c = 'a'; c < 'a' + 15; c++) {
    uint16_t id = Intern(std::string(8190, c));
    ASSERT_NE(id, 0u) << c;
    ids.push_back(id);
  }
  uint32_t used = Names().ram_used;
  EXPECT_EQ(Intern(std::string(8190, 'z')), 0u);
  EXPECT_EQ(Names().ram_used, used);
  EXPECT_TRUE(host.Logged("Names total size:"));
  EXPECT_TRUE(host.Logged("Strings in the RAM name buffer:"));
  EXPECT_LE(Names().ram_capacity, 0x1FFF0u);
  uint16_t small = Intern("small");
  ASSERT_NE(small, 0u);
  EXPECT_STREQ(get_svgml_name(view, small), "small");
  for (size_t i = 0; i < ids.size(); i++) {
    EXPECT_EQ(get_svgml_name(view, ids[i]), std::string(8190, static_cast<char>('a' + i)));
  }
}

TEST_F(NamesTest, ReadOnlyViewsTakeNamesOnlyWhileRead) {
  svgml* ro = create_svgml(ctx, "ro.svgml", 1, 1, SVGML_LOAD_READ_ONLY, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(ro, nullptr);
  KeepForTeardown(ro);
  EXPECT_EQ(create_svgml_name(ro, "x"), 0u);
  ro->state_flags |= SVGML_STATE_READING;
  EXPECT_EQ(create_svgml_name(ro, "x"), 4u);
}

TEST_F(NamesTest, ReadOnlyPartKeepsItsIdsAndNewNamesFollowIt) {
  svgml_name_buffer rom_source{};
  uint16_t alpha = svgml_name_buffer_intern(ctx, &rom_source, "alpha", 5);
  uint16_t klass = svgml_name_buffer_intern(ctx, &rom_source, ".klass", 6);
  ASSERT_NE(klass, 0u);
  std::vector<uint8_t> rom = ReadOnlyPart(rom_source);
  uint32_t rom_size = static_cast<uint32_t>(rom.size());

  svgml_name_buffer names{};
  names.rom = rom.data();
  names.rom_size = rom_size;
  EXPECT_EQ(find_svgml_name_n(&names, "alpha", 5), alpha);
  EXPECT_EQ(find_svgml_name_n(&names, "klass", 5), klass - 1);
  EXPECT_EQ(find_svgml_name_n(&names, "*", 1), 2u);
  uint16_t beta = svgml_name_buffer_intern(ctx, &names, "beta", 4);
  EXPECT_GE(beta, rom_size / 2);
  EXPECT_EQ(names.ram[0], 0x84);  // no fixed entries after a read-only part
  EXPECT_STREQ(get_name_buffer_string(&names, beta), "beta");
  EXPECT_STREQ(get_name_buffer_string(&names, alpha), "alpha");
  EXPECT_EQ(svgml_name_buffer_intern(ctx, &names, "alpha", 5), alpha);
  names.rom_size = rom_size + 1;
  EXPECT_EQ(find_svgml_name_n(&names, "beta", 4), SVGML_NAME_NONE);  // odd read-only size
  glueFreeMemory(ctx, names.ram);
}

TEST_F(NamesTest, MalformedReadOnlyPartsNameNothing) {
  // Each part holds "*" in a way no id can name: the search stops there
  // and says the part is malformed, instead of giving an id without text.
  const struct {
    const char* what;
    std::vector<uint8_t> part;
  } cases[] = {
      {"entry without its NUL", {0x80, 0, 0x80, 0, 0x81, '*', 1, 0}},
      {"entry at an odd position", {0x80, 0, 0x80, 0, 0, 0x81, '*', 0}},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> rom = c.part;
    svgml_name_buffer names{};
    names.rom = rom.data();
    names.rom_size = static_cast<uint32_t>(rom.size());
    host.log().Clear();
    EXPECT_EQ(find_svgml_name_n(&names, "*", 1), SVGML_NAME_NONE) << c.what;
    EXPECT_TRUE(host.Logged("Malformed name buffer")) << c.what;
    EXPECT_STREQ(get_name_buffer_string(&names, SVGML_NAME_ANY), "") << c.what;
  }
  // A part shorter than the fixed entries takes no names after it: the
  // first would get the id of no name.
  std::vector<uint8_t> short_part = {6, 6};
  svgml_name_buffer cut{};
  cut.rom = short_part.data();
  cut.rom_size = 2;
  host.log().Clear();
  EXPECT_EQ(svgml_name_buffer_intern(ctx, &cut, "added", 5), 0u);
  EXPECT_TRUE(host.Logged("Malformed name buffer"));
  EXPECT_EQ(cut.ram, nullptr);
  // The well-formed part: search and text agree.
  std::vector<uint8_t> rom = {0x80, 0, 0x80, 0, 0x81, '*', 0, 0};
  svgml_name_buffer names{};
  names.rom = rom.data();
  names.rom_size = static_cast<uint32_t>(rom.size());
  EXPECT_EQ(find_svgml_name_n(&names, "*", 1), SVGML_NAME_ANY);
  EXPECT_STREQ(get_name_buffer_string(&names, SVGML_NAME_ANY), "*");
}

TEST_F(NamesTest, ValidationRejectsIdsInsideOrPastEntries) {
  uint16_t abc = Intern("abc");  // 0x83 'a' 'b' 'c' NUL, then a pad byte
  uint16_t next = Intern("defg");
  EXPECT_EQ(validate_svgml_name(view, abc), 1);
  EXPECT_EQ(validate_svgml_name(view, 0), 1);
  EXPECT_EQ(validate_svgml_name(view, 1), 1);
  EXPECT_EQ(validate_svgml_name(view, static_cast<uint16_t>(abc + 2)), 0);   // NUL and pad: not a selector prefix
  EXPECT_EQ(validate_svgml_name(view, static_cast<uint16_t>(next + 1)), 0);  // inside the text
  EXPECT_EQ(validate_svgml_name(view, 5000), 0);
  host.log().Clear();
  EXPECT_STREQ(get_svgml_name(view, 5000), "");
  EXPECT_TRUE(host.Logged("Invalid name id"));
}

TEST_F(NamesTest, CompactionAndStatistics) {
  Intern("one");
  Intern(".two");
  svgml_name_statistics stats{};
  EXPECT_EQ(count_name_buffer_statistics(view, &stats), 0);
  EXPECT_EQ(stats.rom_names, 0u);
  EXPECT_EQ(stats.ram_names, 5u);  // "", "", "*", "one", ".two"
  EXPECT_EQ(stats.ram_capacity, 8000u);
  uint32_t used = stats.ram_used;
  EXPECT_EQ(compact_svgml_name_buffer(ctx, &Names()), 0);
  EXPECT_EQ(Names().ram_capacity, used);
  EXPECT_EQ(find_svgml_name(view, "two"), find_svgml_name(view, ".two") - 1);
  svgml_name_buffer empty{};
  EXPECT_EQ(compact_svgml_name_buffer(ctx, &empty), 0);
  empty.ram_used = 3;
  EXPECT_EQ(compact_svgml_name_buffer(ctx, &empty), 22);
  EXPECT_EQ(print_names_buffer(Names().ram + 4, used - 4), static_cast<int>(used - 4));
  EXPECT_TRUE(host.Logged("3: [4] .two"));
}

TEST_F(NamesTest, IndexedLookupsFindWhatTheScanFinds) {
  // Many names (with "." and "#" forms, bare texts interned before and
  // after their selector forms, lengths across the two length encodings)
  // are looked up through the index; a compacted buffer has none and is
  // scanned: both give the same ids.
  std::mt19937 rng(7);
  std::vector<std::string> queries;
  for (int i = 0; i < 3000; i++) {
    std::string text = "n" + std::to_string(rng() % 1500);
    if (i % 97 == 0) text += std::string(70, 'x');
    switch (rng() % 4) {
      case 0:
        text = "." + text;
        break;
      case 1:
        text = "#" + text;
        break;
      default:
        break;
    }
    EXPECT_NE(Intern(text), 0u) << text;
    queries.push_back(text);
    queries.push_back(text.substr(1));
    queries.push_back(text + "?");
  }
  ASSERT_GT(Names().index_size, 0u);
  std::vector<uint16_t> indexed;
  for (const std::string& q : queries)
    indexed.push_back(find_svgml_name_n(&Names(), q.data(), static_cast<int>(q.size())));
  ASSERT_EQ(compact_svgml_name_buffer(ctx, &Names()), 0);
  ASSERT_EQ(Names().index_size, 0u);
  for (size_t i = 0; i < queries.size(); i++) {
    EXPECT_EQ(find_svgml_name_n(&Names(), queries[i].data(), static_cast<int>(queries[i].size())), indexed[i])
        << queries[i];
  }
  // The next name builds the index again.
  EXPECT_NE(Intern("after-compaction"), 0u);
  EXPECT_GT(Names().index_size, 0u);
  EXPECT_EQ(find_svgml_name(view, queries[10].c_str()), indexed[10]);
}

TEST_F(NamesTest, AbsenceIsClaimedOnlyWhileNoNameHoldsANul) {
  // A name holding a NUL has a shorter C text, so the index claims no text
  // absent once it lists one: whether the name came before the index was
  // built or after, wherever the NUL stands, at every length the index's
  // hash reads in its own way.
  for (int length : {1, 2, 3, 4, 5, 7, 8, 9, 12, 16, 17, 25}) {
    for (int at = -1; at < length; at++) {
      for (bool first : {true, false}) {
        svgml_name_buffer names{};
        std::string odd(static_cast<size_t>(length), 'q');
        if (at >= 0) odd[static_cast<size_t>(at)] = '\0';
        auto intern = [&](const std::string& text) {
          return svgml_name_buffer_intern(ctx, &names, text.data(), static_cast<int>(text.size()));
        };
        if (first) {
          ASSERT_NE(intern(odd), 0u);
        }
        for (int i = 0; i < 8; i++) ASSERT_NE(intern("name" + std::to_string(i)), 0u);
        if (!first) {
          ASSERT_NE(intern(odd), 0u);
        }
        ASSERT_GT(names.index_size, 0u);
        EXPECT_EQ(is_absent_svgml_name_n(&names, "zz", 2), at < 0 ? 1 : 0) << length << " " << at << " " << first;
        EXPECT_EQ(is_absent_svgml_name_n(&names, "name3", 5), 0);
        uint16_t id = find_svgml_name_n(&names, odd.data(), length);
        EXPECT_NE(id, SVGML_NAME_NONE);
        EXPECT_EQ(intern(odd), id);
        glueFreeMemory(ctx, names.ram);
      }
    }
  }
}

TEST_F(NamesTest, IndexCoversTheReadOnlyPart) {
  svgml_name_buffer rom_source{};
  for (int i = 0; i < 200; i++) {
    std::string text = (i % 3 == 0 ? "." : "") + std::string("rom") + std::to_string(i);
    ASSERT_NE(svgml_name_buffer_intern(ctx, &rom_source, text.data(), static_cast<int>(text.size())), 0u);
  }
  std::vector<uint8_t> rom = ReadOnlyPart(rom_source);
  uint32_t rom_size = static_cast<uint32_t>(rom.size());
  svgml_name_buffer names{};
  names.rom = rom.data();
  names.rom_size = rom_size;
  std::vector<std::string> queries;
  for (int i = 0; i < 200; i++) {
    std::string text = "ram" + std::to_string(i);
    ASSERT_NE(svgml_name_buffer_intern(ctx, &names, text.data(), static_cast<int>(text.size())), 0u);
    queries.push_back(text);
    queries.push_back("rom" + std::to_string(i));
    queries.push_back(".rom" + std::to_string(i));
  }
  ASSERT_GT(names.index_size, 0u);
  std::vector<uint16_t> indexed;
  for (const std::string& q : queries)
    indexed.push_back(find_svgml_name_n(&names, q.data(), static_cast<int>(q.size())));
  EXPECT_LT(indexed[1], rom_size / 2);  // found in the read-only part
  ASSERT_EQ(compact_svgml_name_buffer(ctx, &names), 0);
  for (size_t i = 0; i < queries.size(); i++) {
    EXPECT_EQ(find_svgml_name_n(&names, queries[i].data(), static_cast<int>(queries[i].size())), indexed[i])
        << queries[i];
  }
  glueFreeMemory(ctx, names.ram);
}

}  // namespace
