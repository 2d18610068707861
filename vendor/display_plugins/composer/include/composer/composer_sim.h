#pragma once

// The display composer's stand-in: opens plug-ins by file name with the
// dynamic loader, resolves their entry points, installs its debug handler and
// runs a script of calls on what they return. Each call prints one line,
// "<call> rc=<result>[ <name>=<value>...]", to `out`; errors in the script
// print "error: ..." and end the run.
//
// Calls:
//   open <file>                    dlopen (RTLD_NOW | RTLD_LOCAL)
//   hdr.create                     GetHdrLibInterface of the last library opened
//   hdr.init | hdr.release
//   hdr.set display_info <id> <kind> <panel name>
//   hdr.set panel <colour mode> <peak nits> <black nits> <gamma space> <gamma>
//   hdr.set feature <feature> <enable>
//   hdr.set xml <text>
//   hdr.get version | capabilities
//   hdr.get backlight <level> <max level>
//   hdr.get metadata <hex bytes>   validation of dynamic metadata
//   hdr.call <id>                  a call with empty descriptors
//   debug                          prints the messages the debug handler got
//   vmft.*                         libvmfiletransfer's client (src/vmft_calls.h)

#include <ostream>
#include <string>

namespace composer {

// Runs `script`; returns 0 when every line ran (whatever the calls
// returned), 1 on a malformed script or a failed open or entry point.
int RunComposerScript(const std::string& script, std::ostream& out, bool install_debug_handler);

}  // namespace composer
