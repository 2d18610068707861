/*
 * Builds the markup of a 400 by 400 face as one string, so tests need no face file of their own.
 * LiveSpaceFace writes the outer sections and the live space, and calls LiveSpaceSlot for each of
 * the four items inside the container. The functions share no state and return a new string on
 * each call. Tests find elements by the ids written here, so renaming one breaks them.
 */
#pragma once

// A face with a live space, for the live space's tests, fuzzing and
// pictures: four slots three levels below the live space, each with its
// arcs, icon sections and texts on the arc.

#include <string>

namespace sysui_testing {

// Both arguments go into single-quoted attributes unescaped, so they must not contain quotes or
// markup. The class may list several names, as in "item aod".
inline std::string LiveSpaceSlot(const char* id, const char* klass) {
  const std::string arc =
      "x='20' y='20' width='360' height='360' arc-width='40' start-angle='-180' sweep-angle='0' "
      "opacity='1' fill='#3050FF'";
  // The three texts on the arc share this geometry, so an update appears where the old text stood;
  // the two update texts add opacity 0 and start invisible.
  const std::string text =
      "x='200' y='372' r='-160' start-angle='0' width='0' font-size='24' fill='white' "
      "text-length='128'";
  // The explicit std::string makes the following + a concatenation, since a literal and a char
  // pointer cannot be added.
  return std::string("<g id='holder-") + id + "' opacity='1'><SysUI_LiveSpaceItem id='" + id +
         "' type='SysUI_LiveSpaceItem' system-events='all' class='" + klass +
         "' x='50%' y='50%' anchor='center-middle' width='400' height='400'>" +
         "<arc id='blur-arc' " + arc + "/><arc id='background-arc' " + arc +
         "/><arc id='touch-arc' " + arc + "/>" +
         "<section id='icon-section' angle='0'><section id='inner-icon-section' scale-x='1' "
         "scale-y='1' "
         "opacity='1'><circle id='icon-protection' cx='200' cy='380' r='22' opacity='0' "
         "fill='black'/>"
         "<circle id='icon-background' cx='200' cy='380' r='20' fill='#3050FF'/>"
         "<image id='icon' x='190' y='370' width='20' height='20'/></section></section>"
         "<textArc id='text' " +
         text + "/><textArc id='update-text' " + text +
         " opacity='0'/>"
         "<textArc id='internal-update-text' " +
         text +
         " opacity='0'/>"
         "<transform id='text-expression'/><transform id='aria-expression'/><text id='aria-text' "
         "text-length='128'/>"
         "</SysUI_LiveSpaceItem></g>";
}

inline std::string LiveSpaceFace() {
  return "<svg id='top' width='400' height='400' viewport-fill='#101820'><section id='face' x='0' "
         "y='0' width='400' height='400'>"
         "<SysUI_LiveSpace id='ls' type='SysUI_LiveSpace' system-events='all' x='50%' y='100%' "
         "anchor='bottom-middle' width='400' height='400'><text id='aria-text' text-length='128'/>"
         "<section id='scrim-container' x='50%' y='100%' anchor='bottom-middle' width='400' "
         "height='400'><section id='scrim-2' scale-x='0.33' "
         "scale-y='0.3' opacity='0'/></section>"
         "<section id='live-space-container' x='50%' y='100%' anchor='bottom-middle' width='400' "
         "height='400'>" +
         LiveSpaceSlot("item-1", "item") + LiveSpaceSlot("item-2", "item") +
         LiveSpaceSlot("aod-item-1", "item aod") + LiveSpaceSlot("aod-item-2", "item aod") +
         "</section></SysUI_LiveSpace></section></svg>";
}

}  // namespace sysui_testing
