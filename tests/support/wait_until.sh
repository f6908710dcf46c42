# Sourced by the scripts that wait for what the system does in its own time (a
# display, a window manager, a simulated board starting, Wine): one generous
# limit for all of them, the same minute as the C++ tests' kWaitLimit
# (tests/support/wait_for.h), polled, so that a wait that succeeds takes no
# longer than it needs.

corvane_wait_limit=60  # seconds

# wait_until COMMAND [ARGUMENTS...]: runs the command every 50 ms until it
# succeeds (status 0) or the limit has passed (status 1, after one last try).
wait_until() {
  local deadline=$((SECONDS + corvane_wait_limit))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      "$@"
      return
    fi
    sleep 0.05
  done
}
