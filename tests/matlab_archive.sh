#!/usr/bin/env bash
# The MATLAB archive as a user gets it: packaged from the builds tools/test
# has just made (build/default, build/win32, build/win64), unpacked into a
# temporary folder, checked to hold exactly what it should, each binary's
# imports checked, and each binary loaded from there into the test host of
# its platform, which runs the shared vectors bit for bit: the standalone
# host for .mexa64, and under wine, with the test host's libmx.dll and
# libmex.dll beside the test program and never in the folder, for .mexw32
# and .mexw64. A binary that this machine cannot load (no 32-bit wine where
# the kernel runs no 32-bit programs, no 64-bit wine) is reported as not run,
# with the reason, and fails nothing; what can be read of it without running
# it is checked all the same.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tilesweep-matlab-archive.XXXXXX")
trap 'rm -rf "$work"' EXIT
passed=0 failed=0 not_run=0

check() {
  local what=$1
  shift
  local output
  if output=$("$@" 2>&1); then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"
    sed 's/^/     /' <<<"$output"
    failed=$((failed + 1))
  fi
}

# The plug-ins are what CMake builds as plug-ins.
plugins=($(sed -n 's/^tilesweep_add_plugin(\([a-z0-9_]*\) .*/\1/p' "$root"/source/mex/*/CMakeLists.txt))

if ! archive=$("$root/tools/package" --matlab --from-builds "$work/pkg"); then
  echo "FAIL tools/package --matlab --from-builds"
  exit 1
fi
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$archive") || { echo "FAIL cannot unpack $archive"; exit 1; }
folder=$work/unpacked/tilesweep

exactly_what_it_should() {
  local expected=(tilesweep tilesweep/Contents.m tilesweep/COPYING tilesweep/README.txt)
  local plugin suffix m_file
  for plugin in "${plugins[@]}"; do
    for suffix in .mexa64 .mexw32 .mexw64; do
      expected+=("tilesweep/$plugin$suffix")
    done
    # Its help text and the m-functions that come with it.
    for m_file in "$root/source/mex/$plugin/"*.m; do
      [ ! -f "$m_file" ] || expected+=("tilesweep/$(basename "$m_file")")
    done
  done
  diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$work/unpacked" && find . -mindepth 1 | sed 's|^\./||' | sort)
}
check "$(basename "$archive") holds one tilesweep folder with exactly the plug-ins, help files, Contents.m, COPYING and README.txt" \
  exactly_what_it_should

lists_every_function() {
  local name
  for name in "${plugins[@]}" xtilearray tilesweep_info; do
    grep -qE "^%   $name +- [A-Z]" "$folder/Contents.m" || { echo "Contents.m has no summary of $name"; return 1; }
  done
  grep -q '^% Version [0-9]' "$folder/Contents.m" || { echo "Contents.m has no version line"; return 1; }
  ! grep -n '@[A-Z]*@' "$folder/Contents.m" "$folder/README.txt"
}
check "Contents.m lists every function with its summary; no template word is left" lists_every_function

check ".mexa64: needs and imports" "$root/tools/checks/check-linux-plugins" "$root/source/host/mex.h" "$folder"/*.mexa64
check ".mexw32, .mexw64: DLLs of their width, exports and imports" "$root/tools/checks/check-windows-dlls" "$folder"/*.mexw32 "$folder"/*.mexw64
check ".mexw32, .mexw64: host operations imported are those mex.h declares" \
  "$root/tools/checks/check-host-imports" "$root/build/win32/bin" "$root/source/host/mex.h" "$folder"/*.mexw32 "$folder"/*.mexw64
check ".mexw64: no aligned wide vector moves" "$root/tools/checks/check-vector-moves" "$folder"/*.mexw64

# The shared vectors through one host: the program runs in BIN, where the
# test host lies, on the plug-ins of PLUGIN_DIR; every plug-in is there and
# none is skipped (but tilesweep_facts, whose results are the machine's
# facts, which the program leaves out).
shared_vectors() {
  local bin=$1 plugin_dir=$2
  shift 2
  local output
  output=$(cd "$bin" && TILESWEEP_PLUGIN_DIR=$plugin_dir "$@" 2>&1 | tr -d '\r') || { echo "$output"; return 1; }
  if grep -qE '^\[  (SKIPPED|FAILED) +\]' <<<"$output" ||
     ! grep -qE "^\[  PASSED  \] $((${#plugins[@]} - 1)) tests?\.$" <<<"$output"; then
    echo "$output"
    return 1
  fi
}
windows_path() { echo "Z:${1//\//\\}"; }

check ".mexa64 from the folder, in the standalone host: shared vectors bit for bit" \
  shared_vectors "$root/build/default/bin" "$folder" ./shared_vectors_test
# Under wine, where wine of the width runs here.
windows_shared_vectors() {
  local width=$1 reason
  if reason=$("$root/tools/checks/wine-check" "$width" "$root/build/win$width"); then
    check ".mexw$width from the folder, under $width-bit wine: shared vectors bit for bit" \
      shared_vectors "$root/build/win$width/bin" "$(windows_path "$folder")" \
      env WINEPREFIX="$root/build/win$width/wine" "$root/tools/support/wine-run" shared_vectors_test.exe
  else
    echo "NOT RUN .mexw$width from the folder, under $width-bit wine: $reason"
    not_run=$((not_run + 1))
  fi
}
windows_shared_vectors 32
windows_shared_vectors 64

echo "matlab_archive: $passed passed, $failed failed, $not_run not run"
[ "$failed" -eq 0 ]
