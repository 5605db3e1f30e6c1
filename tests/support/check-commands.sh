#!/bin/bash
# Commands by name (docs/architecture.md): fails when a message map wires a command by a bare
# number of three digits or more (OnCommand, OnUpdate and their ranges take the names of the
# command-id headers; a test of the routing itself may use small numbers of its own), when a
# command-id header (*CommandIds.h) gives one number two names or a name is given twice, and when
# a menu, accelerator or tool-bar entry of a language file carries an id that no header names
# (an id between a NAME_FIRST and its NAME_LAST counts as named).
# Usage: check-commands.sh SOURCE_DIR
set -u
root=${1:?usage: check-commands.sh SOURCE_DIR}
cd "$root" || exit 2
bad=0

# 1. No wiring by a bare number, in the product code and in the tests.
if grep -rnE --include='*.h' --include='*.cpp' --exclude-dir=build --exclude-dir=.git \
        '\bOn(Command|Update)(Range)?\([[:space:]]*[0-9]{3}' .; then
    echo "A message map wires a command by its number: use the name of its command-id header."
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
