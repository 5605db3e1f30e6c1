#!/bin/bash
# The layers of the house (docs/architecture.md): fails when a file includes a header of a floor
# above its own. From the ground up: platform/; host/; the subsystems (script/, catalog/,
# geometry/, jobs/, exchange/); the windows (views/, catedit/, jobs/windows/, vocabox/) and beside
# them the modules, which include no window; the shell (app/), whose headers only app/ includes.
# Tests and benchmarks stand outside the layers and are not checked.
# Usage: check-layers.sh SOURCE_DIR
set -u
root=${1:?usage: check-layers.sh SOURCE_DIR}
cd "$root" || exit 2

# The project's own folders: an include whose first part names one of them is one of ours.
ours=$(find . -mindepth 1 -maxdepth 1 -type d ! -name '.*' ! -name build -printf '%f\n' | sort | paste -sd'|')

# Every quoted include of the product code: FILE:LINE:FOLDER of the included header.
includes() {
    grep -rnE --include='*.h' --include='*.cpp' --include='*.c' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' \
         --exclude-dir=tests --exclude-dir=bench --exclude-dir=build --exclude-dir=.git . |
        sed -E 's|^\./||; s|^([^:]+):([0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*|\1:\2:\3|'
}

floor() {   # path -> the floor it stands on, in REPLY (no subshell: it runs for every include)
    case $1 in
        jobs/windows/*) REPLY=windows ;;
        script/*|catalog/*|geometry/*|jobs/*|exchange/*) REPLY=subsystem ;;
        views/*|catedit/*|vocabox/*) REPLY=windows ;;
        modules/*) REPLY=modules ;;
        *) REPLY=other ;;
    esac
}

bad=0
report() {   # file line header why
    echo "$1:$2: includes \"$3\": $4"
    bad=1
}

while IFS=: read -r file line header; do
    folder=${file%%/*}
    target=${header%%/*}
    # A relative path climbs out of the folder: as bad as naming the folder above.
    if [[ $header == ../* ]]; then
        if [[ $folder == host || $folder == platform ]]; then
            echo "$file:$line: includes \"$header\" by a relative path; write the folder's name"
            bad=1
        fi
        continue
    fi
    [[ $header == */* ]] || continue
    [[ $target =~ ^($ours)$ ]] || continue
    floor "$file"; from=$REPLY
    floor "$header"; to=$REPLY
    if [[ $target == app && $folder != app ]]; then
        report "$file" "$line" "$header" "only the shell (app/) includes app/ headers"
    elif [[ $folder == platform && $target != platform ]]; then
        report "$file" "$line" "$header" "platform/ includes only platform/"
    elif [[ $folder == host && $target != host && $target != platform ]]; then
        report "$file" "$line" "$header" "host/ includes only host/ and platform/"
    elif [[ $from == subsystem && ( $to == windows || $to == modules ) ]]; then
        report "$file" "$line" "$header" "a subsystem includes no window and no module"
    elif [[ ( $from == windows && $to == modules ) || ( $from == modules && $to == windows ) ]]; then
        report "$file" "$line" "$header" "windows and modules do not include each other's headers"
    fi
done < <(includes)

if [[ $bad != 0 ]]; then
    echo "The layers are broken: see docs/architecture.md for which folder may include which."
    exit 1
fi
echo "The layers hold."
