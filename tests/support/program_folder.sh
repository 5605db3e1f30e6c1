#!/usr/bin/env bash
# The build's program folder (build/bin) is the user's: tests keep their files in folders of their
# own. Before the tests run, "record" lists what the folder holds (each entry with its kind, size
# and time of change); after the last test, "check" lists it again and fails naming each entry a
# test made, changed or removed.
#   program_folder.sh record|check <build/bin> <listing file>
set -u
mode=$1
bin=$2
listing=$3

list() {
    (cd "$bin" && find . -mindepth 1 -printf '%y %s %T@ %p\n' | sort -k4)
}

case "$mode" in
    record)
        list > "$listing"
        ;;
    check)
        [ -f "$listing" ] || { echo "no listing of $bin from before the tests ($listing)"; exit 1; }
        changes=$(diff <(cut -d' ' -f4- "$listing") <(list | cut -d' ' -f4-) | sed -n 's/^> /made: /p; s/^< /removed: /p')
        # Files whose size or time changed (a folder's time changes with what it holds).
        changed=$(join -1 4 -2 4 -o 1.4,1.1,1.2,1.3,2.2,2.3 <(sort -k4 "$listing") <(list | sort -k4) \
                  | awk '$2 != "d" && ($3 != $5 || $4 != $6) { print "changed: " $1 }')
        if [ -n "$changes$changed" ]; then
            echo "The tests left these entries in the program folder $bin (tests write into folders of their own):"
            printf '%s\n' "$changes" "$changed" | sed '/^$/d'
            exit 1
        fi
        ;;
    *)
        echo "usage: $0 record|check <build/bin> <listing file>" >&2
        exit 2
        ;;
esac
