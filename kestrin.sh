#!/usr/bin/env bash
# One script for the two set-up commands of the README:
#   ./kestrin.sh run   installs what the build needs, builds, and starts Kestrin
#   ./kestrin.sh test  installs what the build needs, builds, and runs every test (each fuzz
#                      target's corpus included, replayed by ctest)
# and the checked builds (docs/testing.md):
#   ./kestrin.sh fuzz [seconds]  runs each fuzz target of the fuzz stage for that long (default 12)
#   ./kestrin.sh sanitize        builds with AddressSanitizer and UBSan and runs every test
# .ci/run sources it for the steps below and times them one by one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

PACKAGES=(cmake ninja-build g++ qt6-base-dev libqt6sql6-sqlite libsqlite3-dev sqlite3 libgtest-dev
          libbenchmark-dev xvfb xauth openbox xdotool locales libjpeg62-turbo-dev python3-ezdxf ccache
          libpolyclipping-dev
          poppler-utils zbar-tools clang libclang-rt-14-dev libmuparser-dev
          fonts-liberation2 fonts-dejavu-core
          libxml2-utils x11-utils strace
          libxlsxwriter-dev libzip-dev python3-openpyxl python3-dbfread
          libfreexl-dev python3-xlwt
          postgresql libqt6sql6-odbc unixodbc odbc-postgresql libpq-dev openssl lld qt6-translations-l10n)

install_packages() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo apt-get update
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
    fi
    # The number tests run under a German locale; make sure it exists.
    if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
        local sudo=""
        [ "$(id -u)" -eq 0 ] || sudo="sudo"
        $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8
    fi
}

# ccache, when installed, is taken by the CMake set-up itself (docs/building.md). nproc counts the
# cores this process may use (taskset), so a two-core run builds and tests on two.
configure() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
}

build() {
    cmake --build build --parallel "$(nproc)"
}

run_tests() {
    ctest --test-dir build --output-on-failure --parallel "$(nproc)"
}

# The fuzz stage (./kestrin.sh fuzz, not part of the test command: ctest already replays every
# target's corpus): the targets of tests/fuzz that its CMakeLists.txt names for the stage, built with
# clang and libFuzzer in build-fuzz, run for the given seconds each on their corpus (new inputs go to build-fuzz/corpus, never into the
# repository). A target that stops before its time, for whatever reason (a finding, a leak, a
# crash of its own start, a signal, an end without libFuzzer's closing line), fails the stage;
# what it said is kept in build-fuzz/findings/<target>.log and a finding's input beside it. The
# other targets still run, and the stage fails at its end naming each target that stopped early
# and why; once one is mended, the input goes into tests/fuzz/corpus/<target>/ so that ctest
# replays it for good.
fuzz_stage() {
    local seconds="${1:-12}"
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_FUZZ=ON \
        -DBUILD_TESTING=OFF
    cmake --build build-fuzz --parallel "$(nproc)" --target kestrin_fuzzers
    mkdir -p build-fuzz/findings
    local name rc ran log failed=()
    while read -r name; do
        mkdir -p "build-fuzz/corpus/$name"
        log="build-fuzz/findings/$name.log"
        echo "== fuzz_$name, ${seconds} s"
        set +e
        QT_QPA_PLATFORM=offscreen build-fuzz/bin/"fuzz_$name" -max_total_time="$seconds" -timeout=25 \
            -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$name-" "build-fuzz/corpus/$name" \
            "tests/fuzz/corpus/$name" < /dev/null 2>&1 | tee "$log"
        rc=${PIPESTATUS[0]}
        set -e
        # libFuzzer closes a run that went its whole time with "Done <n> runs in <s> second(s)".
        ran=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -n 1)
        if [ "$rc" -ne 0 ]; then
            failed+=("$name (exit code $rc)")
        elif [ -z "$ran" ]; then
            failed+=("$name (ended without libFuzzer's closing line)")
        elif [ "$ran" -lt "$seconds" ]; then
            failed+=("$name (stopped after $ran of $seconds seconds)")
        fi
    done < build-fuzz/fuzz_stage.txt
    # Every target runs to its end; one that stopped early never keeps the others from running.
    if [ ${#failed[@]} -gt 0 ]; then
        echo "== stopped early (logs and inputs in build-fuzz/findings/):" >&2
        printf '   %s\n' "${failed[@]}" >&2
        return 1
    fi
}

# Sourced: the functions only.
[ "${BASH_SOURCE[0]}" = "$0" ] || return 0

case "${1:-}" in
    run)
        install_packages
        configure
        build
        shift
        exec build/bin/Kestrin "$@"
        ;;
    test)
        install_packages
        configure
        build
        run_tests
        ;;
    fuzz)
        install_packages
        fuzz_stage "${2:-12}"
        ;;
    sanitize)
        install_packages
        cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=ON
        cmake --build build-sanitize --parallel "$(nproc)"
        ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)"
        ;;
    *)
        echo "usage: $0 run|test|fuzz [seconds]|sanitize" >&2
        exit 2
        ;;
esac
