#!/usr/bin/env bash
# Runs a command on the display of xvfb-run under the openbox window manager, which stacks the
# windows as a desktop does (the splash above ordinary windows, dialogs over their owners).
#   with_openbox.sh <command> [arguments]
set -u
openbox > /dev/null 2>&1 &
WM=$!
# openbox manages the screen once it names itself on the root window.
for i in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2> /dev/null | grep -q "window id" && break
    sleep 0.1
done
"$@"
RC=$?
kill "$WM" 2> /dev/null
wait "$WM" 2> /dev/null
exit $RC
