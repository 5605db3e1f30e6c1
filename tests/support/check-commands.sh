#!/bin/bash
# Commands by name (docs/architecture.md): fails when a message map wires a command by a bare
# number of three digits or more (OnCommand, OnUpdate and their ranges take the names of the
# command-id headers; a test of the routing itself may use small numbers of its own), also through
# a list of numbers that a loop feeds them (written in the loop or named before it), when code or a
# test sends a command by its number (OnCmdMsg, Command, IsCommandEnabled, OnFilter ..., a
# WM_COMMAND message), when a command-id header (*CommandIds.h)
# gives one number two names or a name is given twice, and when a menu, accelerator or tool-bar
# entry of a language file carries an id that no header names (an id between a NAME_FIRST and its
# NAME_LAST counts as named). Update hints go by the names of platform/UpdateHints.h the same way:
# a hint sent, compared or cased by its number fails.
# Usage: check-commands.sh SOURCE_DIR
set -u
root=${1:?usage: check-commands.sh SOURCE_DIR}
cd "$root" || exit 2
bad=0

# The product code and the tests, without their // comments: FILE:LINE:TEXT.
code() {
    grep -rnE --include='*.h' --include='*.cpp' --exclude-dir=build --exclude-dir=.git '' . |
        sed -E 's@//.*$@@'
}

# 1. No wiring by a bare number, in the product code and in the tests.
if grep -rnE --include='*.h' --include='*.cpp' --exclude-dir=build --exclude-dir=.git \
        '\bOn(Command|Update)(Range)?\([[:space:]]*[0-9]{3}' .; then
    echo "A message map wires a command by its number: use the name of its command-id header."
    bad=1
fi

# The calls that take a command id first: the message map's and those that send a command.
takes='On(Command|Update)(Range)?|OnCmdMsg|RouteCmdMsg|IsCommandEnabled|ExecuteCommand|RunCommand|Command|OnFilter'

# 1b. No command sent by a bare number ("Command(9001)", "OnCmdMsg(32924, nullptr)").
if code | grep -E "(^|[^A-Za-z0-9_])($takes)\([[:space:]]*[0-9]{3}"; then
    echo "A command is sent by its number: use the name of its command-id header."
    bad=1
fi

# 1b'. No command posted as a window message by its number ("SendMessage(WM_COMMAND, 32809)",
# "PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(9001, 0), 0)").
if code | grep -E "(Send|Post)Message\([^;]*WM_COMMAND[[:space:]]*,[[:space:]]*(MAKEWPARAM\([[:space:]]*)?[0-9]{3}"; then
    echo "A command is sent as a window message by its number: use the name of its command-id header."
    bad=1
fi

# 1c. No list of bare numbers that a loop feeds to one of those calls
# ("for (UINT id : {32809u, 32816u}) OnUpdate(id, ...)"): the loop's body is the rest of its line
# and the lines below it that stand further in.
lists=$(code | awk -v takes="$takes" '
    function indent(s) { match(s, /^[[:space:]]*/); return RLENGTH }
    # A call that takes the variable v as a command id: first argument of the calls above, or the
    # id of a WM_COMMAND message.
    function feeds(t, v) {
        return match(t, "(^|[^A-Za-z0-9_])(" takes ")\\([[:space:]]*" v) ||
               match(t, "(Send|Post)Message\\([^;]*WM_COMMAND[[:space:]]*,[[:space:]]*(MAKEWPARAM\\([[:space:]]*)?" v)
    }
    {
        split($0, f, ":"); file = f[1]; line = f[2]
        text = substr($0, length(file) + length(line) + 3)
        if (file != current) { current = file; var = ""; delete named; open = "" }
        # A named list of numbers, on one line or over several ("const UINT ids[] = {32809,",
        # "std::array<UINT, 2> kIds{...}"): its name and where it stands.
        if (open != "") {
            if (text ~ /[^A-Za-z0-9_.][0-9][0-9][0-9]/ || text ~ /^[[:space:]]*[0-9][0-9][0-9]/) named[open] = openwhere
            if (text ~ /\}/) open = ""
        } else if (match(text, /([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*(\[[^]]*\])?[[:space:]]*(=[[:space:]]*)?\{/) &&
                   text !~ /^[[:space:]]*(for|if|while|switch|return|else|do)[^A-Za-z0-9_]/ && text !~ /\)[[:space:]]*(const[[:space:]]*)?\{/) {
            head = substr(text, RSTART, RLENGTH); nm = head; sub(/[[:space:]]*(\[[^]]*\])?[[:space:]]*(=[[:space:]]*)?\{$/, "", nm)
            body = substr(text, RSTART + RLENGTH)
            if (body ~ /^[^}]*([^A-Za-z0-9_.]|^)[0-9][0-9][0-9]/) named[nm] = file ":" line ":" text
            if (body !~ /\}/) { open = nm; openwhere = file ":" line ":" text }
        }
        # A named list indexed straight into a call: "Command(kIds[i])".
        for (nm in named)
            if (feeds(text, nm "[[:space:]]*\\[")) { print named[nm]; print file ":" line ":" text; delete named[nm] }
        if (var != "" && (text ~ /^[[:space:]]*$/ || indent(text) > depth || text ~ /^[[:space:]]*}/)) {
            if (text ~ /^[[:space:]]*}/ && indent(text) <= depth) var = ""
            else if (feeds(text, var "[^A-Za-z0-9_]")) { print where; var = "" }
            next
        }
        var = ""
        list = 0
        if (match(text, /for[[:space:]]*\([^:;]*[[:space:]&*]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*:[[:space:]]*\{[^}]*\}/)) {
            head = substr(text, RSTART, RLENGTH)
            if (head ~ /[^A-Za-z0-9_][0-9][0-9][0-9]/) list = 1
        } else if (match(text, /for[[:space:]]*\([^:;]*[[:space:]&*]([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*:[[:space:]]*([A-Za-z_][A-Za-z0-9_]*)[[:space:]]*\)/)) {
            head = substr(text, RSTART, RLENGTH)
            over = head; sub(/[[:space:]]*\)$/, "", over); sub(/.*:[[:space:]]*/, "", over)
            if (over in named) list = 2
        }
        if (list) {
            v = head; sub(/[[:space:]]*:.*/, "", v); sub(/.*[^A-Za-z0-9_]/, "", v)
            rest = substr(text, RSTART + RLENGTH)
            where = (list == 2 ? named[over] "\n" : "") file ":" line ":" text
            if (feeds(rest, v "[^A-Za-z0-9_]")) { print where; next }
            var = v; depth = indent(text)
        }
    }')
if [[ -n $lists ]]; then
    echo "$lists"
    echo "A loop feeds a list of command numbers to the message map or sends them: use the names of the command-id headers."
    bad=1
fi

# 1d. Update hints by name (platform/UpdateHints.h): none sent ("UpdateAllViews(nullptr, 10017)",
# "FireHint(10010, ...)", "UpdateAllDocuments(215)"), compared ("hint == 10018", "lHint != 10009"),
# cased in a switch over a hint (whatever its variable is called: hint, lHint, m_nHint, a cast of
# one), or looked for among a test view's hints by its number.
hints=$(code | awk '
    {
        split($0, f, ":"); file = f[1]; line = f[2]
        text = substr($0, length(file) + length(line) + 3)
        if (file != current) { current = file; inswitch = 0; carry = "" }
        # A call whose arguments go on in the next lines is read as one line with them.
        if (carry != "") { text = carry " " text; carry = "" }
        if (text ~ /switch[[:space:]]*\([^;{]*[Hh]int[A-Za-z0-9_]*[^;{]*\)/) { inswitch = 1; depth = 0 }
        if (inswitch) {
            t = text; n = gsub(/\{/, "{", t); m = gsub(/\}/, "}", t); depth += n - m
            if (depth <= 0 && m > 0) inswitch = 0
            if (text ~ /(^|[^A-Za-z0-9_])case[[:space:]]*(\(|[A-Za-z_]+\()?[[:space:]]*[0-9][0-9][0-9]/) { print $0; next }
        }
        if (text ~ /UpdateAllViews\([^,()]*,[[:space:]]*[0-9][0-9][0-9]/ ||
            text ~ /(Hint|UpdateAllDocuments|m_hint)\([[:space:]]*[0-9][0-9][0-9]/ ||
            text ~ /(^|[^A-Za-z0-9_])([A-Za-z_]*[Hh]int)[[:space:]]*[!=]=[[:space:]]*[0-9][0-9][0-9]/ ||
            text ~ /(^|[^A-Za-z0-9_])(m_)?hints[^A-Za-z0-9_;][^;]*[^A-Za-z0-9_.][0-9][0-9][0-9]/) {
            print $0
            next
        }
        if (text ~ /(UpdateAllViews|Hint|UpdateAllDocuments|m_hint)\([^;]*$/ && text !~ /\)[[:space:]]*[;{]?[[:space:]]*$/)
            carry = text
    }')
if [[ -n $hints ]]; then
    echo "$hints"
    echo "An update hint goes by its number: use its name of platform/UpdateHints.h."
    bad=1
fi

# 2. The headers: "constexpr UINT NAME = NUMBER;" lines; NUMBER unique per header, NAME unique.
headers=$(find . -name '*CommandIds.h' ! -path './build/*' ! -path './.git/*' | sort)
if [[ -z $headers ]]; then
    echo "No command-id headers (*CommandIds.h) found."
    exit 1
fi
names=$(for h in $headers; do
    sed -nE "s|^[[:space:]]*constexpr UINT ([A-Z_][A-Z0-9_]*) = ([0-9]+);.*|${h#./} \1 \2|p" "$h"
done)
dups=$(awk '{ key = $1 " " $3; if (key in seen) print $1 ": " $3 " is both " seen[key] " and " $2; else seen[key] = $2 }' <<<"$names")
if [[ -n $dups ]]; then
    echo "$dups"
    echo "A number has two names in one header."
    bad=1
fi
twice=$(awk '{ if ($2 in seen) print $2 " is named in " seen[$2] " and " $1; else seen[$2] = $1 }' <<<"$names")
if [[ -n $twice ]]; then
    echo "$twice"
    echo "A command name is defined twice."
    bad=1
fi

# 3. Every command id of the language files' menus, accelerators and tool bars has a name.
for lng in resources/*.lng; do
    missing=$(awk -v names="$names" '
        BEGIN {
            n = split(names, lines, "\n")
            for (i = 1; i <= n; ++i) {
                split(lines[i], f, " ")
                named[f[3]] = 1
                if (f[2] ~ /_FIRST$/) first[substr(f[2], 1, length(f[2]) - 6)] = f[3]
                if (f[2] ~ /_LAST$/) last[substr(f[2], 1, length(f[2]) - 5)] = f[3]
            }
        }
        function check(id, where) {
            id += 0
            if (id == 0 || (id in named)) return
            for (r in first) if ((r in last) && id >= first[r] && id <= last[r]) return
            print FILENAME ": [" section "] " where ": " id
        }
        { sub(/\r$/, "") }
        /^\[/ { section = substr($0, 2, length($0) - 2); next }
        section ~ /^Menu / && match($0, /=[[:space:]]*[0-9]+:/) {
            v = substr($0, RSTART + 1, RLENGTH - 2); gsub(/[[:space:]]/, "", v); check(v, $1)
        }
        section ~ /^Accelerators / && match($0, /^[[:space:]]*[0-9]+[[:space:]]*=/) {
            v = $0; sub(/=.*/, "", v); gsub(/[[:space:]]/, "", v); check(v, "accelerator")
        }
        section ~ /^Toolbar / && $1 == "buttons" {
            v = $0; sub(/^[^=]*=/, "", v); k = split(v, ids, ",")
            for (j = 1; j <= k; ++j) { gsub(/[[:space:]]/, "", ids[j]); check(ids[j], "button " j - 1) }
        }' "$lng")
    if [[ -n $missing ]]; then
        echo "$missing"
        echo "$lng: these command ids have no name in a command-id header."
        bad=1
    fi
done

if [[ $bad != 0 ]]; then
    echo "Commands by name are broken: see docs/architecture.md for where command ids are named."
    exit 1
fi
echo "Every command is wired by name."
