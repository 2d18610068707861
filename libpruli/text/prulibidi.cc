// The bidirectional algorithm for one paragraph.
#include "text/prulibidi.h"

#include <string.h>

#include <initializer_list>

#include "glue/glue_host_bridge.h"
#include "log/log.h"

namespace {

// Turns one paragraph of code points into a visual order, with codes at odd levels mirrored in
// place. An array of Work records, one per character, carries class, level and flags through
// numbered steps: classify, find the paragraph level, apply embeddings, split into level runs,
// resolve each run's classes, derive final levels, then reverse. The steps depend on this order,
// because each reads what the earlier ones left in the records. Removed characters stay in the
// arrays but are skipped by the rules, so indexes remain valid throughout.
constexpr int kPoolText = 13;

// kNumber starts on EN and AN and spreads in WeakRules to what joins a number; PairedBrackets
// counts such characters as right-to-left. ExplicitLevels gives each character exactly one of
// kRetained and kRemoved.
enum : uint8_t {
  kNumber = 1,
  kOpenSquare = 2,
  kOpenRound = 4,
  kCloseSquare = 8,
  kCloseRound = 16,
  kRetained = 32,
  kRemoved = 64,
};

// `cls` is rewritten by the rules, while `initial` keeps the class from Classify for the steps
// that must know what the character was.
struct Work {
  uint8_t level;
  uint8_t cls;
  uint8_t initial;
  uint8_t flags;
};
static_assert(sizeof(Work) == 4, "work record");

// Both ends are inclusive indexes of retained characters. Sixteen bits suffice because prulibidi
// refuses more than 0xFFFF characters.
struct Run {
  uint16_t first, last;
  uint8_t sos, eos, level, reserved;
};
static_assert(sizeof(Run) == 8, "run record");

bool Strong(uint8_t c) { return c == kBidiL || c == kBidiR || c == kBidiAL; }
bool Neutral(uint8_t c) { return c == kBidiB || c == kBidiS || c == kBidiWS || c == kBidiON; }
// Odd levels run right-to-left and even ones left-to-right.
uint8_t TypeOf(uint8_t level) { return (level & 1) ? kBidiR : kBidiL; }

// One level run: the retained characters of first..last.
struct RunView {
  Work* w;
  const Run& run;
  // Steps over removed characters and returns -1 past the end, which is what the loops over a run
  // test for.
  int Next(int i) const {
    for (++i; i <= run.last; ++i)
      if (!(w[i].flags & kRemoved)) return i;
    return -1;
  }
  int Prev(int i) const {
    for (--i; i >= run.first; --i)
      if (!(w[i].flags & kRemoved)) return i;
    return -1;
  }
  int First() const { return Next(run.first - 1); }
};

// Strong direction of a character for the neutral rules: L, R (numbers
// count as R), or 0.
uint8_t StrongForNeutral(const Work& w) {
  if (w.cls == kBidiL) return kBidiL;
  if (w.cls == kBidiR || w.cls == kBidiAL || w.cls == kBidiEN || w.cls == kBidiAN) return kBidiR;
  return 0;
}

// Each pass runs over the whole run before the next begins, as later passes rely on classes that
// earlier ones have settled. Lookups across the run's start use its `sos` type.
void WeakRules(const RunView& v) {
  Work* w = v.w;
  // W1
  uint8_t prev = v.run.sos;
  for (int i = v.First(); i >= 0; i = v.Next(i)) {
    if (w[i].cls == kBidiNSM) {
      // A mark takes the class already resolved before it, so a chain of marks after one letter
      // all follow that letter.
      w[i].cls = prev;
      if (prev == kBidiEN || prev == kBidiAN) w[i].flags |= kNumber;
    }
    prev = w[i].cls;
  }
  // W2, W3
  uint8_t last_strong = v.run.sos;
  for (int i = v.First(); i >= 0; i = v.Next(i)) {
    if (Strong(w[i].cls)) last_strong = w[i].cls;
    // Needs AL still distinct from R, which is why AL is turned into R only in the next pass.
    if (w[i].cls == kBidiEN && last_strong == kBidiAL) w[i].cls = kBidiAN;
  }
  for (int i = v.First(); i >= 0; i = v.Next(i))
    if (w[i].cls == kBidiAL) w[i].cls = kBidiR;
  // W4
  for (int i = v.First(); i >= 0; i = v.Next(i)) {
    // Only a single separator between two numbers joins them: in "1,2" the comma becomes EN, while
    // in "1,,2" each comma has another comma on one side and stays.
    if (w[i].cls != kBidiES && w[i].cls != kBidiCS) continue;
    int p = v.Prev(i), n = v.Next(i);
    if (p < 0 || n < 0) continue;
    if (w[p].cls == kBidiEN && w[n].cls == kBidiEN) {
      w[i].cls = kBidiEN;
      w[i].flags |= kNumber;
    } else if (w[i].cls == kBidiCS && w[p].cls == kBidiAN && w[n].cls == kBidiAN) {
      w[i].cls = kBidiAN;
      w[i].flags |= kNumber;
    }
  }
  // W5
  for (int i = v.First(); i >= 0;) {
    if (w[i].cls != kBidiET) {
      i = v.Next(i);
      continue;
    }
    // The whole stretch of terminators is taken at once, so in "$$5" both signs join the number
    // although only the second touches it.
    int end = i;
    while (v.Next(end) >= 0 && w[v.Next(end)].cls == kBidiET) end = v.Next(end);
    int before = v.Prev(i), after = v.Next(end);
    if ((before >= 0 && w[before].cls == kBidiEN) || (after >= 0 && w[after].cls == kBidiEN)) {
      for (int k = i; k >= 0 && k <= end; k = v.Next(k)) {
        w[k].cls = kBidiEN;
        w[k].flags |= kNumber;
      }
    }
    i = after;
  }
  // W6
  for (int i = v.First(); i >= 0; i = v.Next(i))
    if (w[i].cls == kBidiES || w[i].cls == kBidiET || w[i].cls == kBidiCS) w[i].cls = kBidiON;
  // W7
  last_strong = v.run.sos;
  for (int i = v.First(); i >= 0; i = v.Next(i)) {
    if (w[i].cls == kBidiL || w[i].cls == kBidiR) last_strong = w[i].cls;
    if (w[i].cls == kBidiEN && last_strong == kBidiL) {
      w[i].cls = kBidiL;
      // The digit now counts as a left-to-right letter, so PairedBrackets must no longer see it as
      // a number.
      w[i].flags &= static_cast<uint8_t>(~kNumber);
    }
  }
}

// Gives both brackets of a pair one direction, taken from their contents and, where needed, from
// the text before. Pairs without strong content are left to NeutralRules.
void PairedBrackets(const RunView& v) {
  Work* w = v.w;
  struct Open {
    int at;
    uint8_t kind;
  } stack[kBidiMaxBrackets];
  struct Pair {
    int open, close;
  } pairs[kBidiMaxBrackets * 4];
  int depth = 0, pair_count = 0;
  for (int i = v.First(); i >= 0; i = v.Next(i)) {
    // A bracket whose class an override has replaced is no longer neutral and takes no part in
    // pairing.
    if (w[i].cls != kBidiON) continue;
    if (w[i].flags & (kOpenRound | kOpenSquare)) {
      if (depth == kBidiMaxBrackets) {
        console_printf("Too complex paired brackets\n");
        // Leaves before any class has changed, so all brackets of this run are resolved as
        // ordinary neutrals.
        return;
      }
      stack[depth++] = {i, static_cast<uint8_t>(w[i].flags & (kOpenRound | kOpenSquare))};
    } else if (w[i].flags & (kCloseRound | kCloseSquare)) {
      uint8_t kind = (w[i].flags & kCloseRound) ? kOpenRound : kOpenSquare;
      for (int k = depth - 1; k >= 0; --k) {
        if (stack[k].kind != kind) continue;
        if (pair_count < static_cast<int>(sizeof(pairs) / sizeof(pairs[0])))
          pairs[pair_count++] = {stack[k].at, i};
        // Drops the matched opener and any unclosed ones above it. In "([)]" the round pair
        // matches, the square opener is discarded, and the last bracket finds no partner.
        depth = k;
        break;
      }
    }
  }
  // In the order of the opening brackets.
  for (int a = 1; a < pair_count; ++a)
    for (int b = a; b > 0 && pairs[b - 1].open > pairs[b].open; --b) {
      Pair t = pairs[b];
      pairs[b] = pairs[b - 1];
      pairs[b - 1] = t;
    }
  uint8_t embedding = TypeOf(v.run.level);
  uint8_t opposite = embedding == kBidiL ? kBidiR : kBidiL;
  // Outer pairs are resolved before the pairs inside them, so the backward search of an inner pair
  // can already see the outer bracket's direction.
  for (int p = 0; p < pair_count; ++p) {
    bool has_embedding = false, has_opposite = false;
    for (int i = v.Next(pairs[p].open); i >= 0 && i < pairs[p].close; i = v.Next(i)) {
      uint8_t s = (w[i].flags & kNumber)                       ? kBidiR
                  : (w[i].cls == kBidiL || w[i].cls == kBidiR) ? w[i].cls
                                                               : 0;
      if (s == embedding) has_embedding = true;
      if (s == opposite) has_opposite = true;
    }
    uint8_t resolved = 0;
    if (has_embedding) {
      resolved = embedding;
    } else if (has_opposite) {
      // Only the opposite direction was found inside, so the text before decides. In a
      // left-to-right run, brackets around Hebrew become R after a Hebrew letter but L after a
      // Latin one.
      uint8_t before = v.run.sos;
      for (int i = v.Prev(pairs[p].open); i >= 0; i = v.Prev(i)) {
        uint8_t s = (w[i].flags & kNumber)                       ? kBidiR
                    : (w[i].cls == kBidiL || w[i].cls == kBidiR) ? w[i].cls
                                                                 : 0;
        if (s != 0) {
          before = s;
          break;
        }
      }
      resolved = before == opposite ? opposite : embedding;
    }
    if (resolved == 0) continue;
    for (int at : {pairs[p].open, pairs[p].close}) {
      w[at].cls = resolved;
      // Marks after a bracket follow its new direction. They are recognised by `initial`, because
      // W1 has already overwritten their class.
      for (int i = v.Next(at); i >= 0 && w[i].initial == kBidiNSM; i = v.Next(i))
        w[i].cls = resolved;
    }
  }
}

// A stretch of neutrals takes the direction shared by both sides, or the run's own when they
// differ. In a left-to-right run, a space between R and a number becomes R, and one between L and
// R becomes L.
void NeutralRules(const RunView& v) {
  Work* w = v.w;
  uint8_t embedding = TypeOf(v.run.level);
  for (int i = v.First(); i >= 0;) {
    if (!Neutral(w[i].cls)) {
      i = v.Next(i);
      continue;
    }
    int end = i;
    while (v.Next(end) >= 0 && Neutral(w[v.Next(end)].cls)) end = v.Next(end);
    int p = v.Prev(i), n = v.Next(end);
    uint8_t before = p >= 0 ? StrongForNeutral(w[p]) : v.run.sos;
    uint8_t after = n >= 0 ? StrongForNeutral(w[n]) : v.run.eos;
    uint8_t resolved = before == after && before != 0 ? before : embedding;
    for (int k = i; k >= 0 && k <= end; k = v.Next(k)) w[k].cls = resolved;
    i = n;
  }
}

// 1. Each character's class and bracket and number flags; whether any is
// right-to-left.
bool Classify(const uint32_t* codes, Work* w, int count) {
  bool any_rtl = false;
  for (int i = 0; i < count; ++i) {
    uint8_t c = static_cast<uint8_t>(prulibidi_get_class(codes[i]));
    uint8_t flags = 0;
    switch (codes[i]) {
      case '(':
        flags = kOpenRound;
        break;
      case ')':
        flags = kCloseRound;
        break;
      case '[':
        flags = kOpenSquare;
        break;
      case ']':
        flags = kCloseSquare;
        break;
      default:
        break;
    }
    if (c == kBidiEN || c == kBidiAN) flags |= kNumber;
    // AN counts as well, because it gets a raised level even in left-to-right text; EN alone does
    // not need reordering.
    if (c == kBidiR || c == kBidiAL || c == kBidiAN) any_rtl = true;
    w[i] = Work{0, c, c, flags};
  }
  return any_rtl;
}

// 2. The paragraph's level: `*direction` (0 left-to-right, 1 right-to-left),
// or for 2 the first strong character's, which `*direction` is then set to.
uint8_t ParagraphLevel(const Work* w, int count, int* direction) {
  uint8_t paragraph = 0;
  if (*direction == 2) {
    for (int i = 0; i < count; ++i) {
      // The level is already 0, which is also the answer when no strong character is found.
      if (w[i].cls == kBidiL) break;
      if (w[i].cls == kBidiR || w[i].cls == kBidiAL) {
        paragraph = 1;
        break;
      }
    }
    *direction = paragraph;
  } else {
    paragraph = static_cast<uint8_t>(*direction);
  }
  return paragraph;
}

// 3. The explicit levels of embeddings and overrides: the characters they
// remove, the levels of those retained, overridden classes; 0, or
// kPruliTooLarge past the deepest embedding.
int ExplicitLevels(Work* w, int count, uint8_t paragraph, bool* any_rtl, bool* any_odd) {
  // Each entry holds the level and override of the enclosing text, to be restored by the matching
  // PDF.
  struct Entry {
    uint8_t level, status;
  } stack[kBidiMaxDepth];
  int depth = 0;
  uint8_t level = paragraph, status = 1;
  for (int i = 0; i < count; ++i) {
    uint8_t c = w[i].cls;
    if (c == kBidiRLE || c == kBidiLRE || c == kBidiRLO || c == kBidiLRO) {
      if (depth == kBidiMaxDepth) return kPruliTooLarge;
      stack[depth++] = {level, status};
      bool odd = c == kBidiRLE || c == kBidiRLO;
      // Moves to the next higher level of the wanted parity: right-to-left goes from 0 to 1 and
      // from 1 to 3, left-to-right from 0 or 1 to 2.
      level = odd ? static_cast<uint8_t>((level + 1) | 1) : static_cast<uint8_t>((level + 2) & ~1);
      // 2 forces the enclosed characters to R, 3 forces them to L, and 1 leaves their classes
      // alone.
      status = c == kBidiRLO ? 2 : c == kBidiLRO ? 3 : 1;
      w[i].flags |= kRemoved;
      w[i].level = level;
    } else if (c == kBidiPDF) {
      // A PDF with nothing open changes no level and is merely removed.
      if (depth > 0) {
        --depth;
        level = stack[depth].level;
        status = stack[depth].status;
      }
      w[i].flags |= kRemoved;
      w[i].level = level;
    } else if (c == kBidiBN || c == kBidiLRI || c == kBidiRLI || c == kBidiFSI || c == kBidiPDI) {
      w[i].flags |= kRemoved;
      w[i].level = level;
    } else if (c == kBidiB) {
      w[i].level = paragraph;
      w[i].flags |= kRetained;
    } else {
      w[i].level = level;
      w[i].flags |= kRetained;
      // Only `cls` is overridden; ResetSeparatorLevels can still recognise whitespace and
      // separators by `initial`.
      if (status == 2) w[i].cls = kBidiR;
      if (status == 3) w[i].cls = kBidiL;
      if (w[i].cls == kBidiR) *any_rtl = true;
    }
    if ((w[i].flags & kRetained) && (w[i].level & 1)) *any_odd = true;
  }
  return 0;
}

// 4. The number of level runs (retained characters of one level).
int CountLevelRuns(const Work* w, int count) {
  int run_count = 0;
  // Starts a run under the same condition as LevelRuns, so the caller's array has exactly the room
  // that function fills. -1 equals no level, which makes the first retained character open a run.
  for (int i = 0, prev_level = -1; i < count; ++i) {
    if (w[i].flags & kRemoved) continue;
    if (w[i].level != prev_level) ++run_count;
    prev_level = w[i].level;
  }
  return run_count;
}

// 4. The level runs into `runs`, each with its start and end types; their
// number.
int LevelRuns(const Work* w, int count, uint8_t paragraph, Run* runs) {
  int r = -1;
  for (int i = 0; i < count; ++i) {
    if (w[i].flags & kRemoved) continue;
    if (r < 0 || w[i].level != runs[r].level) {
      ++r;
      runs[r] = Run{static_cast<uint16_t>(i), static_cast<uint16_t>(i), 0, 0, w[i].level, 0};
    }
    runs[r].last = static_cast<uint16_t>(i);
  }
  const int run_count = r + 1;
  for (int k = 0; k < run_count; ++k) {
    // A run's edge takes the direction of the higher of the two levels meeting there, with the
    // paragraph's level beyond the ends. For levels 0, 1, 0 every inner edge is R.
    uint8_t before = k == 0 ? paragraph : runs[k - 1].level;
    uint8_t after = k + 1 == run_count ? paragraph : runs[k + 1].level;
    runs[k].sos = TypeOf(before > runs[k].level ? before : runs[k].level);
    runs[k].eos = TypeOf(after > runs[k].level ? after : runs[k].level);
  }
  return run_count;
}

// 7. The implicit levels from the resolved classes.
void ImplicitLevels(Work* w, int count) {
  for (int i = 0; i < count; ++i) {
    if (w[i].flags & kRemoved) continue;
    uint8_t c = w[i].cls;
    // At level 0, Hebrew rises to 1 and digits beside it to 2, so digits are reversed twice and
    // still read left-to-right. At odd levels, L and numbers rise by one.
    if ((w[i].level & 1) == 0) {
      if (c == kBidiR) w[i].level += 1;
      if (c == kBidiEN || c == kBidiAN) w[i].level += 2;
    } else if (c == kBidiL || c == kBidiEN || c == kBidiAN) {
      w[i].level += 1;
    }
  }
}

// 8. Separators, and whitespace before them and at the end, at the
// paragraph's level.
void ResetSeparatorLevels(Work* w, int count, uint8_t paragraph) {
  // Walks backwards, so whether whitespace is trailing is known on reaching it. Removed characters
  // do not interrupt a trailing stretch.
  for (int i = count - 1, trailing = 1; i >= 0; --i) {
    uint8_t c = w[i].initial;
    bool removed = (w[i].flags & kRemoved) != 0;
    if (c == kBidiS || c == kBidiB) {
      w[i].level = paragraph;
      trailing = 1;
    } else if (trailing && (c == kBidiWS || removed)) {
      w[i].level = paragraph;
    } else {
      trailing = 0;
    }
  }
}

// 9. Reordering of `order` (and of `w` with it), mirroring the codes at odd
// levels.
void Reorder(Work* w, uint32_t* codes, int* order, int count) {
  // 0xFF stands for no odd level found, in which case nothing is reversed.
  uint8_t highest = 0, lowest_odd = 0xFF;
  for (int i = 0; i < count; ++i) {
    if (w[i].flags & kRemoved) continue;
    if (w[i].level > highest) highest = w[i].level;
    if ((w[i].level & 1) && w[i].level < 12 && w[i].level < lowest_odd) lowest_odd = w[i].level;
  }
  // From the highest level down, each pass reverses every stretch at or above that level. For
  // levels 1, 1, 2, 2 the order 0, 1, 2, 3 becomes 0, 1, 3, 2 and then 2, 3, 1, 0.
  for (int lv = highest; lowest_odd != 0xFF && lv >= lowest_odd; --lv) {
    for (int i = 0; i < count;) {
      bool qualifies = !(w[i].flags & kRemoved) && w[i].level >= lv;
      if (!qualifies) {
        ++i;
        continue;
      }
      int end = i, last = i;
      while (end + 1 < count && ((w[end + 1].flags & kRemoved) || w[end + 1].level >= lv)) {
        ++end;
        // Removed characters inside a stretch are carried along, but those at its end are left out
        // of the reversal.
        if (!(w[end].flags & kRemoved)) last = end;
      }
      for (int a = i, b = last; a < b; ++a, --b) {
        int t = order[a];
        order[a] = order[b];
        order[b] = t;
        // The records move together with `order`, since the next pass looks up levels by visual
        // position.
        Work tw = w[a];
        w[a] = w[b];
        w[b] = tw;
      }
      i = last + 1;
    }
    // `codes` stays in logical order, hence the access through `order`. A character's level equals
    // `lv` in a single pass, so it is not mirrored twice.
    if (lv & 1) {
      for (int i = 0; i < count; ++i)
        if (!(w[i].flags & kRemoved) && w[i].level == lv)
          codes[order[i]] = prulibidi_get_mirror(codes[order[i]]);
    }
  }
}

}  // namespace

extern "C" int prulibidi(gluecontext* ctx, uint32_t* codes, int* order, int count, int* direction) {
  if (ctx == nullptr || codes == nullptr || order == nullptr || direction == nullptr || count < 0 ||
      *direction < 0 || *direction > 2 || count > 0xFFFF)
    return PRULI_REPORT(kPruliInvalid);
  // Written before anything can fail, so after kPruliNoMemory or kPruliTooLarge the caller still
  // holds the identity order.
  for (int i = 0; i < count; ++i) order[i] = i;
  if (count == 0) return 0;
  auto* w =
      static_cast<Work*>(glueAllocMemory(ctx, kPoolText, static_cast<int>(sizeof(Work)) * count));
  if (w == nullptr) return kPruliNoMemory;
  Run fixed_runs[5];
  Run* runs = fixed_runs;
  int rc = 0;

  bool any_rtl = Classify(codes, w, count);
  const uint8_t paragraph = ParagraphLevel(w, count, direction);
  bool any_odd = false;
  if (ExplicitLevels(w, count, paragraph, &any_rtl, &any_odd) != 0) {
    glueFreeMemory(ctx, w);
    return kPruliTooLarge;
  }
  // 5. Nothing right-to-left: the identity stands.
  if (!any_odd && !any_rtl) {
    glueFreeMemory(ctx, w);
    return 0;
  }
  // 4. Level runs.
  int run_count = CountLevelRuns(w, count);
  // Up to five runs fit on the stack; only more than that need a second allocation.
  if (run_count > 5) {
    runs = static_cast<Run*>(
        glueAllocMemory(ctx, kPoolText, static_cast<int>(sizeof(Run)) * run_count));
    if (runs == nullptr) {
      glueFreeMemory(ctx, w);
      return kPruliNoMemory;
    }
  }
  run_count = LevelRuns(w, count, paragraph, runs);
  // 6. Weak and neutral rules per run.
  for (int k = 0; k < run_count; ++k) {
    // Brackets need the numbers WeakRules has settled, and NeutralRules then takes whatever is
    // still neutral.
    RunView v{w, runs[k]};
    WeakRules(v);
    PairedBrackets(v);
    NeutralRules(v);
  }
  ImplicitLevels(w, count);
  // Has to follow ImplicitLevels: a trailing space resolved as R would otherwise be raised from
  // level 0 to 1 again after its reset.
  ResetSeparatorLevels(w, count, paragraph);
  Reorder(w, codes, order, count);
  if (runs != fixed_runs) glueFreeMemory(ctx, runs);
  glueFreeMemory(ctx, w);
  return rc;
}
