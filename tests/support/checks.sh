# Shell helpers shared by the script tests (tests/desktop, tests/packages):
# tools that must be there, checks that say ok or FAIL and are counted in
# `failures`, a bounded wait, and the closing verdict. Source it.
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" == "$3" ]; then ok "$1"; else fail "$1: expected '$2', got '$3'"; fi
}

# Skips the test (exit 77) when a tool is not on PATH.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing (scripts/bootstrap installs it)"; exit 77; }
  done
}

# Runs a command every tenth of a second until it succeeds, at most
# `wait_tries` times (10 s unless the test sets it); false when it never did.
wait_tries=100
wait_for() {
  local tries=0
  until "$@"; do
    tries=$((tries + 1))
    [ $tries -lt "$wait_tries" ] || return 1
    sleep 0.1
  done
}

# The last line: exit status 1 when a check failed.
verdict() {  # verdict TEST_NAME
  [ "$failures" -eq 0 ] || { echo "$failures failed"; exit 1; }
  echo "$1: all passed"
}

# Starts an X server of the test's own (Xvfb, 1024 by 768) on the first
# display number from FIRST to LAST that no other one holds, exports
# DISPLAY, and adds the server to `pids`, the processes the test ends.
start_private_display() {  # start_private_display FIRST LAST
  local n
  for n in $(seq "$1" "$2"); do
    [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ] || continue
    Xvfb ":$n" -nolisten tcp -screen 0 1024x768x24 >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    return 0
  done
  echo "FAIL: no free display number from $1 to $2"
  return 1
}
