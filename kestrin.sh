#!/usr/bin/env bash
# One script for the two set-up commands of the README:
#   ./kestrin.sh run   installs what the build needs, builds, and starts Kestrin
#   ./kestrin.sh test  installs what the build needs, builds, and runs every test
# .ci/run sources it for the steps below and times them one by one.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"

PACKAGES=(cmake ninja-build g++ qt6-base-dev libqt6sql6-sqlite libsqlite3-dev sqlite3 libgtest-dev
          libbenchmark-dev xvfb xauth locales libjpeg62-turbo-dev python3-ezdxf ccache
          libnest2d-dev libpolyclipping-dev libnlopt-cxx-dev libboost-dev
          poppler-utils zbar-tools libmuparser-dev)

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
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
