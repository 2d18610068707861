// Seeds of vek_xrb_shell_commands_fuzz: lines for the commands the target
// runs, with their argument forms, named options and the parser's faults.
//   vek_xrb_shell_commands_fuzz_seeds firmware/platform/hardware/shell/commands/corpus
#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

// Builds named seeds, each a few newline-ended shell command lines grouped by subject, and passes
// them to one SeedWriter that main opens from its arguments, fills and finishes. A seed's bytes
// are the text alone, since the fuzz target feeds its input to the handler one byte at a time.
vek::fuzz::Seed Lines(const std::string& text) { return vek::fuzz::Seed(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  // Exits with 2 before adding a seed if the writer cannot open.
  if (!writer.Open(argc, argv)) return 2;
  // The target's tables leave GpioRead out, so there it matches no entry, just like nosuch. The
  // first line ends in \r\n and the others in \n.
  writer.Add("help", Lines("help\r\nhelp rpc=GpioRead\nhelp rpc=nosuch\n"));
  writer.Add("build_and_device", Lines("SablenBuildInfo\nDeviceInfo\nMcuTrimVer\nHeapStat\n"));
  writer.Add("statistics", Lines("PrintStatVars\nResetStatVars *\nResetStatVars boot\n"));
  // The flag is given both as 1 and as false.
  writer.Add("trace", Lines("TraceEnable 1\nTraceBuffer\nTraceEnable false\nTraceMetaData\n"
                            "TraceBufferRaw\nTraceBufferCrash\n"));
  writer.Add("brightness", Lines("BrightnessSet 200\nBrightnessTilt\nBrightnessTiltDelayedMs 5\n"
                                 "BrightnessUntilt\nDisplaySetBrightness 42.5\n"
                                 "DisplaySetBrightness -3\nDisplaySetBrightnessRampDuration 9\n"));
  writer.Add("display", Lines("DisplayOn\nDisplayOff\nDisplayIdle 1\nDisplaySetMode 3\n"
                              "DisplaySetMode 6\nDisplaySetHighBrightness 0\nDisplayBegin\n"
                              "DisplayEnd\nDisplaySetColor 2\nDisplayReadReg 10 5\n"
                              "DisplaySetCheckerboardEnabled true\n"
                              "DisplaySetDsiLoggingEnabled 31\n"));
  writer.Add("draw", Lines("DisplayDrawDot 3 4\nDisplayDrawRect 100 100 200 100 255 0 0\n"
                           "DisplayDrawRectRaw 1 2 3 4 16777215\n"
                           "DisplayDrawRectRandomColor 1 1 5 5\n"
                           "DisplaySetRgbColor 1 2 3\nDisplaySetRgbAndPixelPercent 0 255 0 50\n"));
  writer.Add("services", Lines("RttCancel\nRttCancelDelayedMs 3\nRttMotion\nRttMotionDelayedMs 4\n"
                               "RenderDumpStats\nRenderResetStats\nRenderSetFpsThrottle 30\n"
                               "BtOffloadEnable\nBtOffloadMfgTest mfg_test=UartRts\n"
                               "BtOffloadMfgTest mfg_test=bogus\n"));
  // The quotes keep the space inside a single argument.
  writer.Add("board", Lines("AdspLinkTest -1\nAfeSetMaxLedCurrent 20\nCpuDvfsDumpState\n"
                            "CpuDvfsFreqTest freq=250\nGetPmicIrqState\n"
                            "Pmx7300PonHlosIntEnable 1\nTouchReset\nTouchOffloadMfgTest 1\n"
                            "CrownOffloadMfgTest 0\nMlProfile \"no model\"\nGetTaskStatistics\n"));
  // In turn: a missing argument, a letter for a number, text straight after a closing quote, and a
  // byte outside ASCII.
  writer.Add("faults", Lines("BrightnessSet\nDisplaySetMode x\nhelp \"a\"b\n\x80\n"));
  return writer.Finish();
}
