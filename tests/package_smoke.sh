#!/usr/bin/env bash
# Builds the Octave package, installs it with pkg install into a temporary
# prefix (with package lists and a home of its own, never the user's), then in
# a fresh session loads it and checks every plug-in (.oct files) and
# xtilearray, and their help.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tilesweep-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
archive=$("$root/tools/package" --octave "$work/archive")

export HOME=$work/home
mkdir -p "$HOME"
lists="pkg prefix '$work/prefix' '$work/prefix'; pkg local_list '$work/local_list'; pkg global_list '$work/global_list';"
octave() { octave-cli --no-gui --norc --no-history --quiet --eval "$1"; }

octave "$lists pkg install -local '$archive';"
octave "$lists pkg load tilesweep;
  addpath ('$root/tests/octave');
  check_reset ();
  where = fileparts (which ('chainsweep'));
  check_true (strncmp (where, '$work/prefix', numel ('$work/prefix')), ['chainsweep is not the installed one: ' where]);
  smoke_tilesweep (where, '.oct');
  [a, c, b, d, g, x] = chainsweep ([0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5], 2, 2);
  check_true (abs (g - [0.6 0.4; 0.4 0.6]) < 1e-15 & abs (x - [0.4 0.2; 0 0.4]) < 1e-15, 'the worked example of chainsweep');
  check_true (abs (sum (log (c)) - log (0.625)) < 1e-15, 'its log-likelihood');
  check_true (! isempty (strfind (evalc ('help tilearray'), 'tilearray (A, counts)')), 'help tilearray prints its usage');
  installed = pkg ('list');
  check_true (! isempty (strfind (evalc ('news tilesweep'), ['tilesweep ' installed{1}.version])), 'news tilesweep shows this version');
  described = evalc ('pkg describe -verbose tilesweep');
  for name = [plugin_names(), {'xtilearray', 'Hidden Markov models', 'Building arrays', 'Normalisation'}]
    check_true (! isempty (strfind (described, name{1})), ['pkg describe -verbose lists ' name{1}]);
  end
  check_finish ();"
# Octave's test and demo on the installed help files.
octave "$lists pkg load tilesweep; addpath ('$root/tests/octave'); test_help_blocks"
# The installed compiled functions export their installers alone, as the CMake-built ones do.
mapfile -t plugins < <("$root/tools/support/plugins")
"$root/tests/check_oct_exports.sh" "$(dirname "$(find "$work/prefix" -name chainsweep.oct)")" "${plugins[@]}"
