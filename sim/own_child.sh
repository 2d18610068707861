# Signalling the programs a script started, and only them: a program may
# have ended and its pid been taken since by a process of someone else.
# Sourced by the simulated watch's scripts (sh or bash).

# Whether the pid given is still a child of this shell (a bash subshell asks
# for its own children).
own_child() {
  local stat
  [ -n "$1" ] && stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  # shellcheck disable=SC2086 # the fields of the process's status line
  set -- $stat
  [ "$2" = "${BASHPID:-$$}" ]
}

# SIGTERM to those of the given pids that are still this shell's children.
stop_own() {
  local pid
  for pid in "$@"; do
    if own_child "$pid"; then kill "$pid" 2>/dev/null || true; fi
  done
}
