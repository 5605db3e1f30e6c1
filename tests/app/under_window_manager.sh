#!/bin/sh
# Runs a command on the X display that xvfb-run made, with openbox managing the windows when it
# is installed (a window manager is what keeps a transient window above the window it belongs
# to when that window is clicked). The command's exit code is the script's.
wm=""
if command -v openbox >/dev/null 2>&1; then
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    # Until it manages the screen: it names itself on the root window.
    i=0
    while [ $i -lt 50 ]; do
        if command -v xprop >/dev/null 2>&1; then
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        elif [ $i -ge 10 ]; then
            break
        fi
        sleep 0.1
        i=$((i + 1))
    done
fi
"$@"
rc=$?
if [ -n "$wm" ]; then
    kill "$wm" 2>/dev/null
    wait "$wm" 2>/dev/null
fi
exit $rc
