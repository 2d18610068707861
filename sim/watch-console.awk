# The simulated watch's console filter (sim/run-watch.sh): every line goes to
# the file `file`; the console shows the lines of the level `level`:
#   verbose  every line
#   normal   warnings, errors, one summary line for each MCU crash report,
#            the debug shell's answers and the MCU's UART records,
#            run-watch's own lines, the programs' plain lines other than
#            their traces and dumps, and the info lines of the boot (the
#            supervisor's steps, "VUD Ready") and of the time sync
#   quiet    warnings, errors, the crash summaries, the debug shell's
#            answers and run-watch's own lines only
# Log lines are those of the Android log ("I/tag: text"), of the Pigweed
# log ("INF [MODULE] text") and of the data-services daemon ("<level 1-4>
# <unit>:<line> text"). A crash report's lines (tag CRASH) are shown as the
# one line of its "Abort message:", which names the fault, with where the
# whole report is (`crash_file`; every line is in `file` too). Traces and
# dumps are the verbose and debug log lines and the programs' lines of the
# table `trace`. The file keeps the bytes as they came.
function show(line) {
  print line
  fflush()
}
# The level of a line: V (trace or dump), D, I, W, E, F, A (a debug shell
# answer or a UART record), C (a crash report's line), R (run-watch's own)
# or "" (a program's plain line).
function classify(line) {
  if (match(line, /^[VDIWEF]\/[^ :]*: /)) {
    if (substr(line, 3, RLENGTH - 4) == "CRASH") return "C"
    return substr(line, 1, 1)
  }
  if (match(line, /^(DBG|INF|WRN|ERR|CRT|FTL) /)) {
    priority = substr(line, 1, 1)
    return priority == "C" ? "F" : priority
  }
  # The data-services daemon: 1 trace, 2 debug, 3 info, 4 failure.
  if (match(line, /^[1-4] [^ ]+:[0-9]+ /)) return substr("VDIE", substr(line, 1, 1), 1)
  # The UART's records (framed JSON): answers, events, results.
  if (line ~ /^[\002\003]*\{"type": /) return "A"
  if (line ~ /^run-watch: /) return "R"
  if (line ~ trace) return "V"
  return ""
}
{
  print > file
  fflush(file)
  # The UART's binary frames (the boot protocol's) share lines with the
  # next program's line: the console shows that line.
  if ($0 ~ /^[^ -~]/ && match($0, /[VDIWEF]\/[A-Za-z0-9_.]+: /)) $0 = substr($0, RSTART)
  if (level == "verbose") { show($0); next }
  kind = classify($0)
  if (kind == "C") {
    if (match($0, /Abort message: /)) {
      show($0 (crash_file != "" ? " (the report: " crash_file "; every line: " file ")" : ""))
    }
    next
  }
  if (kind == "W" || kind == "E" || kind == "F" || kind == "A" || kind == "R") {
    show($0)
    next
  }
  if (level != "normal") next
  if ((kind == "" && $0 !~ /^[ \t\r]*$/) || (kind == "I" && $0 ~ boot)) show($0)
}
BEGIN {
  # The boot's milestones and the time sync, at info level.
  boot = "I/mcu_supervisord: (\\+- |MCU Management Daemon started)|VUD Ready|" \
         "Time sync \\(|HAL v3 started"
  # The programs' traces and dumps among their plain lines: the secure
  # element's SPI frames, the co-processor's requests and frames, the DSP's
  # location fixes.
  trace = "^(ese_sim: (rx|tx) PCB=|tolvek_simd: (dfu frame type|request 0x|power event )|" \
          "DSP simulator: location fix )"
}
