#!/usr/bin/env bash
# Sets up a Debian 12 machine, then builds and runs every test twice: a normal build, and a
# build under AddressSanitizer and UndefinedBehaviorSanitizer. Fails when either fails.
#
#   scripts/test.sh               both passes (what CI runs)
#   scripts/test.sh --plain       the normal build only
#   scripts/test.sh --sanitize    the sanitizer build only
# Extra arguments after "--" go to ctest (for example: -- -R Style).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
passes=(plain sanitize)
ctest_args=()
while (($#)); do
    case "$1" in
        --plain) passes=(plain) ;;
        --sanitize) passes=(sanitize) ;;
        --) shift; ctest_args=("$@"); break ;;
        *) echo "usage: scripts/test.sh [--plain|--sanitize] [-- ctest arguments]" >&2; exit 2 ;;
    esac
    shift
done

"$root/scripts/setup.sh"

jobs=$(nproc)
runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
export QT_QPA_PLATFORM=offscreen
export OMP_THREAD_LIMIT=1

run_pass() {
    local name=$1 dir="$root/build/$1"
    shift
    local started=$SECONDS
    echo "== $name: configure and build"
    cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "$dir" --parallel "$jobs"
    echo "== $name: test"
    (cd "$dir" && ctest --output-on-failure --parallel "$jobs" --timeout 600 "${ctest_args[@]}")
    echo "== $name: passed in $((SECONDS - started)) s"
}

# The two command-line modes, run the way the README gives: with no display and no platform
# chosen, the self-test must pass and the promotional images must come out at their sizes.
png_size() {
    od -An -tu1 -j16 -N8 "$1" |
        awk '{ printf "%dx%d", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
}

check_modes() {
    echo "== command-line modes"
    local out="$runtime/marketing" language file want got
    env -u QT_QPA_PLATFORM -u DISPLAY "$root/scripts/run.sh" --self-test
    for language in en nl; do
        env -u QT_QPA_PLATFORM -u DISPLAY "$root/scripts/run.sh" --render-marketing "$out/$language" --language "$language"
        for file in after.png:2040x1400 before-after.png:3200x1280 editor.png:2952x1952; do
            want=${file#*:}
            got=$(png_size "$out/$language/${file%%:*}")
            if [[ "$got" != "$want" ]]; then
                echo "$language/${file%%:*} is $got, not $want" >&2
                return 1
            fi
        done
    done
    echo "== command-line modes: passed"
}

for pass in "${passes[@]}"; do
    case "$pass" in
        plain)
            run_pass plain -DOMREL_SANITIZE=OFF
            check_modes ;;
        sanitize)
            export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1:strict_string_checks=1:suppressions=$root/scripts/asan.supp"
            export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
            export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
            run_pass sanitize -DOMREL_SANITIZE=ON -DOMREL_BENCHMARKS=OFF
            unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS ;;
    esac
done
