# A private X display for the shell scripts, sourced: `xvfb_start [SCREEN]` starts Xvfb on a number
# it picks itself (-displayfd), exports DISPLAY and sets xvfb_pid; `xvfb_stop` ends it with SIGTERM,
# so that it removes its lock and socket files. It never resets: a server that resets when its last
# client leaves refuses a client that connects meanwhile. The JS starters use ./xvfb.mjs.
xvfb_pid=
xvfb_start() {
  local screen=${1:-1280x1024x24} display
  exec {xvfb_fd}< <(exec Xvfb -displayfd 1 -screen 0 "$screen" -nolisten tcp -noreset 2>/dev/null)
  xvfb_pid=$!
  # The display number is the server's first line, written once it accepts clients.
  # Its output stays open until xvfb_stop: the server gets no SIGPIPE for a later line.
  if ! read -r display <&"$xvfb_fd"; then
    echo "Xvfb did not start" >&2
    xvfb_stop
    return 1
  fi
  export DISPLAY=":$display"
}
xvfb_stop() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  [ -n "${xvfb_fd:-}" ] && exec {xvfb_fd}<&-
  xvfb_pid= xvfb_fd=
  return 0
}
