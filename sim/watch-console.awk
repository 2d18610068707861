# The simulated watch's console filter (sim/run-watch.sh): every line goes to
# the file `file`; the console shows the lines of the level `level`:
#   verbose  every line
#   normal   warnings, errors, the CRASH lines, the lines that are not log
#            lines (the debug shell's answers, the UART's records, reports),
#            run-watch's own lines, and the info lines of the boot (the
#            supervisor's steps, "VUD Ready") and of the time sync
#   quiet    the same without those info lines
# Log lines are those of the Android log ("I/tag: text") and of the Pigweed
# log ("INF [MODULE] text"). The file keeps the bytes as they came.
function show(line) {
  print line
  fflush()
}
{
  print > file
  fflush(file)
  # The UART's binary frames (the boot protocol's) share lines with the
  # next program's line: the console shows that line.
  if ($0 ~ /^[^ -~]/ && match($0, /[VDIWEF]\/[A-Za-z0-9_.]+: /)) $0 = substr($0, RSTART)
  if (level == "verbose") { show($0); next }
  priority = ""
  tag = ""
  if (match($0, /^[VDIWEF]\/[^ :]*: /)) {
    priority = substr($0, 1, 1)
    tag = substr($0, 3, RLENGTH - 4)
  } else if (match($0, /^(DBG|INF|WRN|ERR|CRT|FTL)[ ]/)) {
    priority = substr($0, 1, 1)
    if (priority == "C") priority = "F"
  }
  if (priority == "" || tag == "CRASH" || priority == "W" || priority == "E" || priority == "F") {
    show($0)
    next
  }
  if (level == "normal" && $0 ~ boot) show($0)
}
BEGIN {
  # The boot's milestones and the time sync, at info level.
  boot = "I/mcu_supervisord: (\\+- |MCU Management Daemon started)|VUD Ready|" \
         "Time sync \\(|HAL v3 started"
}
