#pragma once

// The documents of the markup parser benchmark, shared with the dump that
// checks a speed change leaves the parse's results as they were.

#include <string>

namespace svgml_bench {

// The benchmark document: 200 groups of 20 rectangles and a circle.
inline const std::string& BenchmarkDocument() {
  static const std::string markup = [] {
    std::string text = "<svg id='face' width='100%' height='100%'>\n";
    for (int g = 0; g < 200; g++) {
      text += "  <g id='group" + std::to_string(g) + "' opacity='0.5'>\n    <!-- ticks of the dial -->\n";
      for (int i = 0; i < 20; i++) {
        text += "    <rect id='r" + std::to_string(g * 20 + i) +
                "' x='12' y=\"34\" width='5' height='20' fill='#FF8000' rx='1'/>\n";
      }
      text += "    <circle cx='50%' cy='50%' r='3' fill='white'/>\n  </g>\n";
    }
    text += "</svg>\n";
    return text;
  }();
  return markup;
}

// How a face's dial is written.
enum class FaceFamily {
  // Tick groups each turned by a `transform`.
  kTurnedTicks,
  // Ticks and numerals each at their own place, groups without transforms.
  kPlacedTicks,
  // As the tree's own faces are written: arcs, sections holding a moved
  // group with a line, and texts.
  kMixed,
  // One `translate(...) rotate(...)` group a tick, numerals as text with a
  // weight and an anchor, and complications of an arc, a gradient
  // rectangle, a path, a `use` of a symbol, an image and a text.
  kComplications,
};

inline const char* FamilyName(FaceFamily family) {
  switch (family) {
    case FaceFamily::kTurnedTicks:
      return "turned tick groups";
    case FaceFamily::kPlacedTicks:
      return "placed ticks";
    case FaceFamily::kMixed:
      return "mixed, as the tree's faces";
    case FaceFamily::kComplications:
      return "ticks turned one by one, complications";
  }
  return "?";
}

// The image a complication of kComplications shows, beside the face: 32 x
// 32 pixels, shown at its own size.
constexpr const char* kIconFile = "icon.png";

// A watch face of about `elements` elements: a dial of ticks in groups,
// numerals, hands and a complication, as faces are written.
inline std::string Face(int elements, FaceFamily family = FaceFamily::kTurnedTicks) {
  std::string text = "<svg id='face' width='100%' height='100%'>\n";
  int made = 6;
  if (family == FaceFamily::kComplications) {
    text +=
        "  <symbol id='badge'><circle cx='6' cy='6' r='5' fill='#e04040'/>"
        "<path d='M2 6 L6 2 L10 6 Z' fill='white'/></symbol>\n";
    made += 3;
  }
  text += "  <circle id='dial' cx='50%' cy='50%' r='48%' fill='#101010' stroke='#808080' stroke-width='2'/>\n";
  for (int tick = 0; family == FaceFamily::kComplications && made < elements - 12; tick++) {
    // Ticks round the dial, a ring further in every 60.
    const std::string n = std::to_string(tick);
    text += "  <g transform='translate(200, 200) rotate(" + std::to_string(tick * 6 % 360) + ")'><rect id='t" + n +
            "' x='-2' y='-" + std::to_string(190 - tick / 60 % 8 * 12) +
            "' width='4' height='10' rx='1' fill='#FF8000'/></g>\n";
    made += 2;
    if (tick % 5 == 0) {
      text += "  <text id='n" + n + "' x='" + std::to_string(200 + tick % 7 * 3) +
              "' y='40' font-size='22' font-weight='bold' text-anchor='middle' fill='white'>" +
              std::to_string(tick / 5 % 12 == 0 ? 12 : tick / 5 % 12) + "</text>\n";
      made++;
    }
    if (tick % 20 == 10) {
      const std::string x = std::to_string(60 + tick * 13 % 240), y = std::to_string(90 + tick * 7 % 200);
      text += "  <g id='c" + n + "' transform='translate(" + x + ", " + y +
              ")'>\n"
              "    <arc x='0' y='0' width='80' height='80' arc-width='6' start-angle='" +
              std::to_string(tick % 90) +
              "' sweep-angle='270' fill='#304050'/>\n"
              "    <gradientRect x='10' y='30' width='60' height='20' gradient-type='linear' "
              "gradient-color1='#30c060' gradient-color2='#105020' gradient-x1='0' gradient-y1='0' "
              "gradient-x2='60' gradient-y2='0'/>\n"
              "    <path d='M10 70 L40 " +
              std::to_string(52 + tick % 6) +
              " L70 70 Z' fill='#c0c0c0'/>\n"
              "    <use href='#badge' x='34' y='8'/>\n"
              "    <image x='4' y='4' width='32' height='32' href='" +
              kIconFile +
              "'/>\n"
              "    <text x='40' y='46' font-size='14' font-weight='600' text-anchor='middle' fill='#C0C0C0'>" +
              std::to_string(8000 + tick) + "</text>\n  </g>\n";
      made += 7;
    }
  }
  for (int g = 0; family != FaceFamily::kComplications && made < elements - 12; g++) {
    if (family == FaceFamily::kMixed) {
      // Five elements a round.
      const std::string n = std::to_string(g);
      text += "  <arc id='arc" + n + "' x='10%' y='10%' width='80%' height='80%' arc-width='12' start-angle='" +
              std::to_string(g * 7 % 360) + "' sweep-angle='25' fill='#30c060'/>\n";
      text += "  <section id='s" + n +
              "' x='15%' y='55%' width='70%' height='30%'>\n"
              "    <g transform='translate(10, 8)'>\n"
              "      <line x1='0' y1='0' x2='60' y2='" +
              std::to_string(g % 40) + "' stroke='yellow' stroke-width='3'/>\n    </g>\n  </section>\n";
      text += "  <text id='x" + n + "' x='12%' y='25%' font-size='28' fill='white'>10:09 Mon</text>\n";
      made += 5;
      continue;
    }
    if (family == FaceFamily::kPlacedTicks) {
      text += "  <g id='ring" + std::to_string(g) + "'>\n";
    } else {
      text += "  <g id='ring" + std::to_string(g) + "' transform='rotate(" + std::to_string(g * 6) + ")'>\n";
    }
    made++;
    for (int i = 0; i < 12 && made < elements - 12; i++, made++) {
      if (family == FaceFamily::kPlacedTicks) {
        const int x = 100 + (g * 12 + i) % 200, y = 40 + (g * 7 + i * 3) % 300;
        if (i % 3 == 0) {
          text += "    <text id='n" + std::to_string(g * 12 + i) + "' x='" + std::to_string(x) + "' y='" +
                  std::to_string(y) + "' font-size='18' fill='white'>" + std::to_string(i == 0 ? 12 : i) + "</text>\n";
        } else {
          text += "    <rect id='t" + std::to_string(g * 12 + i) + "' x='" + std::to_string(x) + "' y=\"" +
                  std::to_string(y) + "\" width='4' height='16' fill='#FF8000' rx='1'/>\n";
        }
      } else if (i % 3 == 0) {
        text += "    <text id='n" + std::to_string(g * 12 + i) + "' x='50%' y='8%' font-size='18' fill='white'>" +
                std::to_string(i == 0 ? 12 : i) + "</text>\n";
      } else {
        text += "    <rect id='t" + std::to_string(g * 12 + i) +
                "' x='49.5%' y=\"2%\" width='1%' height='4%' fill='#FF8000' rx='1'/>\n";
      }
    }
    text += "  </g>\n";
  }
  text += "  <g id='hands'>\n";
  const char* hands[] = {"hour", "minute", "second"};
  for (const char* hand : hands) {
    text += std::string("    <line id='") + hand +
            "' x1='50%' y1='50%' x2='50%' y2='20%' stroke='white' "
            "stroke-width='4' stroke-linecap='round'/>\n";
  }
  text += "    <circle cx='50%' cy='50%' r='6' fill='#202020'/>\n  </g>\n";
  text +=
      "  <g id='complication'>\n    <rect x='35%' y='65%' width='30%' height='12%' rx='6' fill='#303030'/>\n"
      "    <text id='steps' x='50%' y='73%' font-size='14' fill='#C0C0C0'>8,412</text>\n  </g>\n";
  text += "</svg>\n";
  return text;
}

// Markup that takes the parser's less travelled paths: style rules,
// symbols and uses, widgets, animations, sets, text with references,
// discarded and media-false definitions, errors of many kinds, unclosed
// elements, repeated ids and a group of 1,920 children.
inline std::string UnusualDocument() {
  std::string text =
      "<svg id='face' width='100%' height='100%' viewBox='0 0 400 400'>\n"
      "<style selector='.hand' fill='red' stroke-width='2dp'/>\n"
      "<style selector='#hour' opacity='0.75'/>\n"
      "<defs id='a' discard='after-parse'><rect/></defs>\n"
      "<defs id='b' media='round'><rect id='in-b'/></defs>\n"
      "<g id='c' display='discard'><rect/></g>\n"
      "<symbol id='s' fill='red' opacity='0.5' x='7'><rect id='r1' width='3dp'/><circle/></symbol>\n"
      "<symbol id='knob' type='dial' data-size='8'><circle/></symbol>\n"
      "<use id='u' href='s'/>\n<use id='v' href='#s' fill='blue'><g id='own'/></use>\n"
      "<use id='w' href='s' href='t'/>\n"
      "<g id=\"hands\" class='hand' opacity='0.5' transform='rotate(30) translate(4 5)'>\n"
      "  <rect id='hour' class='hand' x='5' width='50%' height='12dp' rx='1.5' fill='rgb(10,20,30)'/>\n"
      "  <rect id='hour' x = '6' y\n=\n\"7\" fill='#abc' stroke='none'/>\n"
      "  <path id='p' d='M0 0 L10 0 L10 10 Z' fill-opacity='0.3'/>\n"
      "  <rect id='r' opacity='0.5'><animate id='a1' attributeName='opacity' from='0' to='1' dur='100ms' "
      "begin='click+200ms' end='mouseup'/></rect>\n"
      "  <rect id='q' fill='#000000'><animateColor attributeName='fill' from='#000000' to='#FFFFFF' dur='1s'/>"
      "<set attributeName='fill' to='red'/></rect>\n"
      "  <text id='t1' x='1' font-size='9'>\n  ab &amp; c &#65;&#x42; \xc3\xa9  \n</text>\n"
      "  <textArea id='ta' text-buffer='a&lt;b'/>\n"
      "  <a id='link' href='x&lt;y&#65;'><rect id='linked'/></a>\n"
      "  <!-- a comment -- with dashes - inside --->\n"
      "  <rect x=1/>\n  <rect a.b='1'/>\n  <rect wide='1'/>\n  <rect _private='1'/>\n"
      "  <rect fill='nocolour' width='abc' height='1e9'/>\n"
      "  <g>x</g>\n  <g></g >\n  <!-x>\n  </nothing>\n"
      "  <dial id='d1' data-size='3'/>\n  <dial id='d2'>text</dial>\n"
      "  <rect id='deep'><g><g><g><rect/></g></g></g></rect>\n"
      "</g>\n"
      "<g id='many'>\n";
  for (int i = 0; i < 1920; i++) text += "<rect x='" + std::to_string(i % 400) + "' width='2'/>";
  text += "\n</g>\n<g id='open'><rect/>\n<g id='open2'>\n";
  return text;
}

}  // namespace svgml_bench
