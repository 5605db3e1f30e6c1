#!/usr/bin/env bash
# One script for the two set-up commands of the README:
#   ./kestrin.sh run   installs what the build needs, builds, and starts Kestrin
#   ./kestrin.sh test  installs what the build needs, builds, and runs every test
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(cmake ninja-build g++ qt6-base-dev libqt6sql6-sqlite libsqlite3-dev sqlite3 libgtest-dev
          libbenchmark-dev xvfb xauth locales libjpeg62-turbo-dev python3-ezdxf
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

build() {
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    cmake --build build --parallel "$(nproc)"
}

case "${1:-}" in
    run)
        install_packages
        build
        shift
        exec build/bin/Kestrin "$@"
        ;;
    test)
        install_packages
        build
        ctest --test-dir build --output-on-failure --parallel "$(nproc)"
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
