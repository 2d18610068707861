// Seeds of vek_xrb_shell_fuzz: command lines for the target's two commands
// (n: u8 u16 i32 u32; t: text bool float, optional opt=) and the built-in
// help, with the quoting, number forms, line ends and faults the parser
// knows.
//   vek_xrb_shell_fuzz_seeds firmware/platform/hardware/shell/corpus
#include <string>

#include "fuzz_testing/seed_writer.h"

namespace {

vek::fuzz::Seed Lines(const std::string& text) { return vek::fuzz::Seed(text.begin(), text.end()); }

}  // namespace

int main(int argc, char** argv) {
  vek::fuzz::SeedWriter writer;
  if (!writer.Open(argc, argv)) return 2;
  writer.Add("numbers", Lines("n 1 2 -3 4\r\n"));
  writer.Add("number_limits", Lines("n 255 65535 -2147483648 4294967295\nn 256 0 0 0\n"));
  writer.Add("texts", Lines("t \"a \"\"q\"\" b\" true 1.5 opt=7\n"));
  writer.Add("texts_without_option", Lines("t plain 0 -2.5e3\nt \"\" false 1\n"));
  writer.Add("errors", Lines("help\n\x03t x\x80\n"));
  writer.Add("missing_and_extra_arguments", Lines("n 1 2\nn 1 2 3 4 5\nt x maybe 1\n"));
  writer.Add("unknown_command", Lines("numbers 1 2 3 4\n\n   \n"));
  writer.Add("long_line", Lines("t \"" + std::string(1600, 'z') + "\" 1 1\nn 1 1 1 1\n"));
  return writer.Finish();
}
