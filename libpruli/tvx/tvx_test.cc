/*
 * Runs formulas and hand-built instruction blocks through the expression evaluator and checks the
 * status and text that come out. The first fixture holds a view, a trove and one expression
 * record: a formula is compiled and finished into the view's block, its function number goes into
 * the record, and evaluation reads both. Tests of malformed code leave the compiler out and write
 * instruction words into a block themselves. The second fixture starts a whole engine in a
 * temporary folder, evaluates expressions found in markup, and compares them with direct calls of
 * the text metrics functions.
 */
#include "tvx/tvx.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/tvs_emitter.h"
#include "compiler/tvx_compiler.h"
#include "glue/glue.h"
#include "svgml/svgml_expressions.h"
#include "svgml/svgml_test_util.h"
#include "text/font_matcher.h"
#include "text/svgml_text_metrics.h"
#include "trove/trove.h"

namespace {

// Owns a copy of the text, because the evaluator's result may point into a buffer that is gone
// once Run returns.
struct Result {
  int status;
  std::string text;
};

class EvaluatorTest : public svgml_testing::SvgmlTest {
 protected:
  // The base class goes first, since the context used below comes from it. The trove is attached
  // to the context before a test evaluates anything, so bindings have a store to read.
  void SetUp() override {
    SvgmlTest::SetUp();
    view = EditableView();
    store = create_trove(ctx);
    ASSERT_NE(store, nullptr);
    glueSetTrove(ctx, store);
    std::memset(expression, 0, sizeof(expression));
  }
  // Builds the record in the fixture's one byte array, so a second call overwrites the numbers of
  // the first. The default 0x8000 marks a function as absent: as a main function it makes the run
  // end with kTvxStatusNoMainFunction.
  svgelement* Expression(uint16_t main, uint16_t activation = 0x8000) {
    std::memcpy(expression + kTvxExpressionMain, &main, 2);
    std::memcpy(expression + kTvxExpressionActivation, &activation, 2);
    return reinterpret_cast<svgelement*>(expression);
  }
  // Compiles the formula alone into the view's block and evaluates it.
  Result Eval(const std::string& formula) {
    // The checks are EXPECT and not ASSERT because a fatal assertion of GoogleTest can't be used
    // in a function that returns a value.
    uint16_t main = 0, activation = 0;
    EXPECT_EQ(tvs_parse_compile_tvx(view, formula.c_str(), static_cast<int>(formula.size()), &main, &activation,
                                    nullptr, nullptr, nullptr),
              0)
        << formula;
    // Finishing comes between compiling and running: the evaluator works on the view's block, not
    // on the compiler's state.
    EXPECT_EQ(tvs_finish_tvx(view, nullptr), 0);
    return Run(main);
  }
  Result Run(uint16_t main) {
    char buffer[512];
    tvx::EvaluateResult result = tvx::Evaluate(view, 0, Expression(main), buffer, sizeof(buffer));
    return {result.status, std::string(result.text.data, result.text.size)};
  }
  // A block of one function with the given instructions as the view's.
  void Block(const std::vector<uint32_t>& instructions) {
    // The instructions go into a child of a root function that itself holds a single return. The
    // tests then run the child as function 1.
    tvs_compiled_function root, function;
    tvs_ast_initialize_function(&root, ctx);
    tvs_ast_initialize_function(&function, ctx);
    for (uint32_t word : instructions) tvs_generic_buffer_write(&function.instructions, &word);
    tvs_generic_buffer_write(&root.children, &function);
    // An instruction word has its operation in the top byte and its operand below: 14 << 24 is a
    // return with operand 0.
    uint32_t ret = 14u << 24;
    tvs_generic_buffer_write(&root.instructions, &ret);
    EXPECT_EQ(tvs_write_tvx_bytecode(view, &root, nullptr), 0);
    // Only the root is freed, as the child was handed over to its list of children.
    tvs_free_compiled_function(&root);
  }
  // Takes the value as raw bits, so signed and float values are passed as their bit patterns. The
  // name is registered without a value first and then set. A failed assertion here leaves this
  // helper, not the test that called it.
  void SetTrove(const char* name, uint8_t type, uint64_t value) {
    trove_value_block block{};
    std::memcpy(block.value, &value, 8);
    block.type = type;
    int id = 0;
    ASSERT_EQ(register_trove_value(store, name, nullptr, &id), 0);
    ASSERT_EQ(set_trove_value(store, name, &block, kTroveSetAlways, nullptr), 0);
  }
  svgml* view = nullptr;
  trove* store = nullptr;
  // Aligned to 8 bytes because the array is handed to the evaluator as an svgelement.
  alignas(8) uint8_t expression[128];
};

constexpr int kFailed = kTvxStatusInstructionError;

TEST_F(EvaluatorTest, ValuesOperatorsAndBuiltins) {
  // A null text means that only the status is compared.
  struct Case {
    std::string formula;
    int status;
    const char* text;
  };
  // Floats print with at most two decimals and without trailing zeros, but keep their sign: 0 -
  // 0.004 gives -0. A colour keeps the low 24 bits, so 0x12345678 gives #345678. Converting the
  // string '3000000000' fails since it is above 2147483647, while a float that is too large is
  // clamped. The last two cases join strings: 200 characters in total work, 260 fail.
  const Case cases[] = {
      {"2.5 + 0", 0, "2.5"},
      {"3.0 * 1", 0, "3"},
      {"0.000001", 0, "0"},
      {"100.0 + 0", 0, "100"},
      {"0 - 0.004", 0, "-0"},
      {"1 + 2 * 3", 0, "7"},
      {"7 - 10", 0, "-3"},
      {"'a' + 1", 0, "a1"},
      {"`n=${1 + 1}`", 0, "n=2"},
      {"true && false", 0, "false"},
      {"0 || 2", 0, "true"},
      {"!0", 0, "true"},
      {"'abc' > 'abd'", 0, "false"},
      {"'ab' < 'abc'", 0, "true"},
      {"2 >= 2.0", 0, "true"},
      {"1 ? 'yes' : 'no'", 0, "yes"},
      {"max(1, 2.5)", 0, "2.5"},
      {"min(3, 2)", 0, "2"},
      {"fmt('%03d', 7)", 0, "007"},
      {"fmt('%.1f', 2)", 0, "2.0"},
      {"abs(-3)", 0, "3"},
      {"floor(2.7)", 0, "2"},
      {"round(2.5)", 0, "3"},
      {"round(-2.5)", 0, "-3"},
      {"pow(3, 2)", 0, "9"},
      {"pow(-8, 0.5)", 0, "0"},
      {"toInt('12abc')", 0, "12"},
      {"toInt('-42')", 0, "-42"},
      {"toInt('abc')", kFailed, ""},
      {"toInt('3000000000')", kFailed, ""},
      {"toFloat('2.25')", 0, "2.25"},
      // Values beyond the target range saturate instead of overflowing.
      {"toInt(1e30) > 2147483647", 0, "true"},
      {"toFloat('1e300') > 1e30", 0, "true"},
      {"timeFormat(1e30, 0) == ''", 0, "false"},
      {"toColorValue(-1)", 0, "#ffffff"},
      {"toColorValue(0x12345678)", 0, "#345678"},
      {"toColorValue(10)", 0, "#00000a"},
      {"toOpacityValue(2147483648)", 0, "0.5"},
      {"toOpacityValue(-2147483648)", 0, "0.5"},
      {"-'a'", 0, "a"},
      {"getValue()", kFailed, ""},
      {"getTextWidth('', 12, 'Sans')", 0, "0"},
      // Kept as they are: unordered floats are equal, integers compare
      // with bools by truth, division by zero gives 0.
      {"toFloat('nan') == 1.5", 0, "true"},
      {"1 == true", 0, "true"},
      {"2 == true", 0, "true"},
      {"7 / 0", 0, "0"},
      {"7.0 / 0", 0, "0"},
      {"7 % 0", 0, "0"},
      {"-7 % 3", 0, "-1"},
      {"'" + std::string(100, 'x') + "' + '" + std::string(100, 'y') + "'", 0, nullptr},
      {"'" + std::string(200, 'x') + "' + '" + std::string(60, 'y') + "'", kFailed, ""},
  };
  for (const Case& c : cases) {
    Result got = Eval(c.formula);
    EXPECT_EQ(got.status, c.status) << c.formula;
    if (c.text != nullptr) {
      EXPECT_EQ(got.text, c.text) << c.formula;
    }
  }
  // Checks the length that the null text above left out: 100 + 100 characters.
  EXPECT_EQ(Eval("'" + std::string(100, 'x') + "' + '" + std::string(100, 'y') + "'").text.size(), 200u);
}

TEST_F(EvaluatorTest, DataBindingsReadTheTroveOrTheDefault) {
  SetTrove("battery", kTroveU8, 42);
  // 0xFFFFFFF6 is -10 as a signed 32-bit number.
  SetTrove("signed", kTroveS32, 0xFFFFFFF6u);
  // The smallest signed 32-bit value counts as no value, so the binding falls back to its default,
  // 7. The 64-bit value with just the top bit set, below, does the same.
  SetTrove("unset", kTroveS32, 0x80000000u);
  SetTrove("huge", kTroveU64, 0x8000000000000000ull);
  float half = 0.5f;
  // The bits of the float are copied, not its value converted: a cast to an integer would turn 0.5
  // into 0.
  uint32_t half_bits;
  std::memcpy(&half_bits, &half, 4);
  SetTrove("ratio", kTroveFloat, half_bits);
  struct Case {
    const char* formula;
    const char* text;
  };
  // A binding finds its value by the text of the name, even one joined from two strings. In the
  // last format the doubled percent sign prints one percent sign and takes no value, so the format
  // still has a single conversion.
  const Case cases[] = {
      {"getDataBinding('battery', 0)", "42"},
      {"getDataBinding('signed', 0)", "-10"},
      {"getDataBinding('unset', 7)", "7"},
      {"getDataBinding('huge', 7)", "7"},
      {"getDataBinding('ratio', 0) * 2", "1"},
      {"getDataBinding('missing', 'none')", "none"},
      {"getDataBinding('batt' + 'ery', 0)", "42"},
      // Formats print the one value: anything else fails the run.
      {"fmt('%s', 1)", ""},
      {"fmt('%d%d', 1)", ""},
      {"fmt('%n', 1)", ""},
      {"fmt('%*d', 1)", ""},
      {"fmt('%ld%%', 5)", "5%"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.formula).text, c.text) << c.formula;
}

TEST_F(EvaluatorTest, TimePropertiesInLocalTime) {
  const char* saved = getenv("TZ");
  // The old value is copied because setenv may invalidate the pointer that getenv returned.
  std::string previous = saved != nullptr ? saved : "";
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the changed variable before local times are worked out.
  tzset();
  // The second argument is the length of the name without its terminator: 11 characters here, 15
  // with the .deg ending.
  int hour12 = tvx::FindTimeProperty("time.hour12", 11);
  int hour12_deg = tvx::FindTimeProperty("time.hour12.deg", 15);
  EXPECT_EQ(tvx::TimePropertyValue(hour12, 30 * 60000).i, 12);  // 00:30
  // 15:30 is 3.5 hours on a twelve-hour dial, and 3.5 x 30 degrees = 105.
  EXPECT_FLOAT_EQ(tvx::TimePropertyValue(hour12_deg, (15 * 60 + 30) * 60000).f, 105.0f);
  // 1234567 ms are 1234 whole seconds and 567 ms, which hold 5 full tenths. The next check expects
  // the 1234 seconds.
  EXPECT_EQ(tvx::TimePropertyValue(tvx::FindTimeProperty("time.sec.tenths", 15), 1234567).i, 5);
  EXPECT_EQ(tvx::TimePropertyValue(tvx::FindTimeProperty("time.epoch.sec", 14), 1234567).i, 1234);
  // A variable that was not set is removed again rather than set to an empty string, which the C
  // library would treat as a zone setting of its own.
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(EvaluatorTest, TheStackHolds32Values) {
  // Operation 8 pushes true. The 32 pushes fill the stack exactly, and the return then takes the
  // top value.
  std::vector<uint32_t> pushes(32, 8u << 24);
  pushes.push_back(14u << 24);
  Block(pushes);
  EXPECT_EQ(Run(1).text, "true");
  pushes.insert(pushes.begin(), 9u << 24);  // a 33rd value
  Block(pushes);
  EXPECT_EQ(Run(1).status, kFailed);
  // Popping from an empty stack gives none: an empty text, no failure.
  Block({41u << 24, 14u << 24});
  EXPECT_EQ(Run(1).status, kFailed);  // adding two nones fails
  Block({14u << 24});
  Result empty = Run(1);
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.text, "");
}

TEST_F(EvaluatorTest, BadCodeEndsTheRunSafely) {
  // Running off the end returns none; a function without return yields the
  // top value after an internal error.
  Block({8u << 24});
  EXPECT_EQ(Run(1).text, "");
  Block({8u << 24, 0});
  EXPECT_EQ(Run(1).text, "true");
  // Jumps go forward and stay inside the function.
  Block({20u << 24 | 0, 14u << 24});
  // A jump distance of 0 fails, and so does 9 in the next block, which leads past a function of
  // two instructions.
  EXPECT_EQ(Run(1).status, kFailed);
  Block({20u << 24 | 9, 14u << 24});
  EXPECT_EQ(Run(1).status, kFailed);
  // A constant beyond the function's.
  Block({32u << 24 | 3, 14u << 24});
  // The function has no constants at all, so index 3 is out of range.
  EXPECT_EQ(Run(1).status, kFailed);
  // No such function, no main function, no block.
  EXPECT_EQ(Run(5).status, kFailed);
  EXPECT_EQ(Run(0x8000).status, kTvxStatusNoMainFunction);
  glueFreeMemory(ctx, view->record->bytecode);
  // Pointer, size and ownership flag are cleared together with the memory, so the view no longer
  // refers to the freed block or claims to own it.
  view->record->bytecode = nullptr;
  view->record->bytecode_size = 0;
  view->record->bytecode_owned = 0;
  EXPECT_EQ(Run(1).status, kTvxStatusNoBytecode);
}

TEST_F(EvaluatorTest, AFull512BytePoolRefusesTheNextString) {
  uint8_t memory[kTvxPoolSize];
  tvx::TvxContext context;
  // The pool works on memory that the caller supplies, so the array has to outlive the context's
  // use of it.
  context.pool.memory = memory;
  context.pool.capacity = kTvxPoolSize;
  std::string text(100, 'a');
  for (int i = 0; i < 5; ++i) {
    // A different first letter makes five distinct strings; equal ones would share a single entry
    // and the pool would not fill.
    text[0] = static_cast<char>('a' + i);
    EXPECT_EQ(context.Intern(text.c_str(), text.size()).type(), tvx::kPool);
  }
  // 5 x 102 bytes are used; 2 remain.
  EXPECT_EQ(context.Intern("z", 1).type(), tvx::kNone);
  // An equal string is found, not stored again.
  EXPECT_EQ(context.Intern(text.c_str(), text.size()).s, 4 * 102);
  // An empty string gives none and not a pool entry, and reading the number that stands for no
  // string gives size 0.
  EXPECT_EQ(context.Intern("", 0).type(), tvx::kNone);
  EXPECT_EQ(context.pool.Get(kTvxNoPoolString).size, 0u);
}

TEST_F(EvaluatorTest, ActivationRegistersTroveNames) {
  uint16_t main = 0, activation = 0;
  std::string formula = "getDataBinding('battery', 0) + getDataBinding('steps', 0)";
  ASSERT_EQ(tvs_parse_compile_tvx(view, formula.c_str(), static_cast<int>(formula.size()), &main, &activation, nullptr,
                                  nullptr, nullptr),
            0);
  ASSERT_EQ(tvs_finish_tvx(view, nullptr), 0);
  // Here the record carries the compiled activation function instead of the default that marks it
  // absent.
  svgelement* element = Expression(main, activation);
  ASSERT_EQ(tvx::Activate(view, element), 0);
  int battery = -1, steps = -1;
  // The test itself never registers these names, so finding them shows that activation did.
  ASSERT_EQ(get_trove_value_id(store, "battery", &battery), 0);
  ASSERT_EQ(get_trove_value_id(store, "steps", &steps), 0);
  // Activation leaves its marks in two places: the set of ids inside the expression record, copied
  // out here, and the bindings of the whole view, checked last.
  trove_id_set ids;
  std::memcpy(&ids, expression + kTvxExpressionTroveIds, sizeof(ids));
  EXPECT_TRUE(is_trove_id_set(&ids, battery));
  EXPECT_TRUE(is_trove_id_set(&ids, steps));
  EXPECT_TRUE(is_trove_id_set(&view->record->bindings, battery));
}

// A started engine: expressions measure text with its text engine. The
// family "Sans" is the fonts folder's Sans.ttf (DejaVu Sans) in a folder
// of the test's own.
class EngineTextMetricsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir = std::filesystem::temp_directory_path() / ("pruli_tvx_metrics_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Resources" / "fonts");
    // A link left by an earlier run with the same process id would make create_symlink throw.
    std::filesystem::remove(dir / "Resources" / "fonts" / "Sans.ttf");
    std::filesystem::create_symlink("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                    dir / "Resources" / "fonts" / "Sans.ttf");
    old_cwd = std::filesystem::current_path();
    // Changing the folder comes before the engine starts, so that relative paths lead into the
    // test's own folder. The markup file in Read relies on this too.
    std::filesystem::current_path(dir);
    tvx_set_services(nullptr);  // what start-up installs is measured below
    ctx = glueCreate(&host);
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(glue_main_init(ctx, 0, nullptr), 0);
    // The mutex stays locked through the whole test body; TearDown releases it before closing the
    // engine.
    ASSERT_EQ(glueLockMultithreadingMutex(ctx), 0);
  }
  void TearDown() override {
    glueUnlockMultithreadingMutex(ctx);
    EXPECT_EQ(glueCloseEvent(ctx, host.monotonic_ms), 0);
    EXPECT_EQ(glueDelete(ctx), 0);
    // Counted only after the context is deleted, since until then the engine may still hold host
    // resources.
    EXPECT_EQ(host.Outstanding(), 0u);
    tvx_set_services(nullptr);
    // The process leaves the folder before it is removed, and later tests get their old working
    // directory back.
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove_all(dir);
  }
  // Reads the markup as a view of the engine.
  void Read(const std::string& markup) {
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the view reads it.
    std::ofstream("metrics.svgml", std::ios::binary) << markup;
    view = create_svgml(ctx, "metrics.svgml", 400, 400, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(read_svgml(view, 0), 0);
  }
  uint32_t Offset(const char* id) { return find_svgml_elem(view, 0, 0, 8, 0, id); }
  // Evaluates the expression under the element and reads the element's
  // text.
  std::string Evaluate(const char* id) {
    uint32_t at = Offset(id);
    if (at == SVGML_NO_OFFSET) return "<no element>";
    svgelement* text = get_svgml_elem(view, at, 0);
    // The expression is the first child of the text element, so it starts right after the
    // element's own bytes.
    auto* expression = get_svgml_elem(view, at + text->own_size, 0);
    EXPECT_EQ(set_svgml_element_value_from_expression(view, expression, nullptr, 1), 0) << id;
    const char* result = get_svgml_elem_text(view, at);
    return result != nullptr ? result : "<no text>";
  }
  // The text as a number; NaN when it is none (a failed evaluation keeps
  // the placeholder).
  static float Number(const std::string& text) {
    // The markers from Evaluate and the dashes of the placeholder don't parse as numbers. The NaN
    // they give fails every comparison below, so a failed evaluation can't pass as a measurement.
    // The empty text needs its own test, because strtof stops at its terminator too.
    char* end = nullptr;
    float value = std::strtof(text.c_str(), &end);
    return !text.empty() && *end == '\0' ? value : NAN;
  }
  // The formula lands in an attribute within double quotes, so it has to write its strings with
  // single quotes.
  static std::string Text(const char* id, const char* formula, const char* text = "----------------") {
    return std::string("<text id='") + id + "' font-family='Sans' font-size='20'>" + text +
           "<transform attributeName='text-buffer' expression=\"" + formula + "\"/></text>";
  }

  std::filesystem::path dir, old_cwd;
  pruli::testing::FakeHost host;
  gluecontext* ctx = nullptr;
  svgml* view = nullptr;
};

TEST_F(EngineTextMetricsTest, BuiltinsGiveTheTextEnginesMeasurements) {
  Read("<svg>" + Text("width", "getTextWidth('abc', 12, 'Sans')") +
       Text("height", "getTextHeight('abc', 12.7, 'Sans')") +
       Text("boxed", "getTextWidth('abc', 'Sans', 12, 12, 1, 400, 100, 3, 'clip', 1000)") +
       Text("short", "getTextWidth('abcdefghijklmnop', 'Sans', 12, 12, 1, 400, 100, 3, 'ellipsis', 40)") +
       Text("long", "getTextWidth('abcdefghijklmnop', 'Sans', 12, 12, 1, 400, 100, 3, 'clip', 1000)") +
       Text("center", "getTextCenter()", "abc") + "</svg>");
  float height = 0, width = 0;
  ASSERT_EQ(calculate_text_metrics_with_font(view, "abc", 3, "Sans", 12, kDefaultStyleLow, kDefaultStyleHigh, &height,
                                             &width, nullptr),
            0);
  // Without lower bounds, a text engine that measures nothing would give 0 on both sides and pass.
  ASSERT_GT(width, 10.0f);
  ASSERT_GT(height, 10.0f);
  // Weight 400 and width 100 in the first style word, roundness 3 in the
  // second.
  const uint32_t low = 400u << 7 | 100u << 17, high = 3;
  float boxed = 0;
  ASSERT_EQ(calculate_text_metrics_with_font_2(view, "abc", 3, "Sans", 12, 12, 1, 87, 1000, low, high, nullptr, &boxed,
                                               nullptr),
            0);
  float line_height = 0;
  ASSERT_EQ(
      calculate_text_metrics(view, Offset("center"), NAN, NAN, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, &line_height, nullptr, nullptr, kSpecUnsetInt, nullptr, kSpecUnsetInt),
      0);

  // The measured value passes through text with two decimals, so rounding alone can move it by up
  // to 0.005.
  EXPECT_NEAR(Number(Evaluate("width")), width, 0.005f);
  EXPECT_NEAR(Number(Evaluate("height")), height, 0.005f);  // the size is cut to 12
  EXPECT_NEAR(Number(Evaluate("boxed")), boxed, 0.005f);
  // Both formulas measure the same 16 letters in the same font. The second one, with a limit of
  // 1000, comes out wider than 40, which shows that the limit of 40 did shorten the first.
  float cut = Number(Evaluate("short")), whole = Number(Evaluate("long"));
  EXPECT_GT(cut, 0.0f);
  EXPECT_LE(cut, 40.0f);
  EXPECT_GT(whole, 40.0f);
  // Half the element's height, rounded up, then toward zero.
  EXPECT_EQ(Evaluate("center"), std::to_string(static_cast<int>(std::ceil(line_height)) / 2));
}

}  // namespace
