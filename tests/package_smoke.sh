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
# pkg unload takes the package's folders off the path and nothing more:
# Octave 7 keeps the compiled function loaded, its workers parked, until a
# call of its name finds it gone and Octave unloads it. Whenever the
# plug-in's code is gone, so must its workers be. The package loaded again
# gives the same bits.
octave "$lists pkg load tilesweep;
  addpath ('$root/tests/octave');
  check_reset ();
  setenv ('TILESWEEP_THREADS', '4');
  threads = @() numel (glob ('/proc/self/task/*'));
  file = which ('chainsweep');
  loaded = @() ! isempty (strfind (fileread ('/proc/self/maps'), file));
  rand ('state', 34);
  [prior, A, e] = random_model (64, 3000);
  A = A(:, :, 1);
  before = count_once_settled (threads, -1);
  first = cell (1, 6);
  [first{:}] = chainsweep (prior, A, e, 64, 3000);
  check_true (count_once_settled (threads, before + 3) == before + 3, 'three workers parked after a call on four threads');
  pkg unload tilesweep
  check_true (loaded () || count_once_settled (threads, before) == before, 'pkg unload: no worker without the plug-in code');
  check_true (count_once_settled (@threads_running, 0) == 0, 'pkg unload: no worker running');
  check_true (! exist ('chainsweep'), 'pkg unload: chainsweep is off the path');
  check_true (loaded () || count_once_settled (threads, before) == before, 'pkg unload, then exist: no worker without the plug-in code');
  try
    chainsweep (prior, A, e, 64, 3000);
    check_true (false, 'pkg unload, then a call: no error');
  catch err
    check_true (strcmp (err.identifier, 'Octave:undefined-function'), ['pkg unload, then a call: ' err.message]);
  end
  check_true (loaded () || count_once_settled (threads, before) == before, 'pkg unload, then a call: no worker without the plug-in code');
  pkg load tilesweep
  again = cell (1, 6);
  [again{:}] = chainsweep (prior, A, e, 64, 3000);
  for k = 1:6
    check_bits (again{k}, first{k}, sprintf ('pkg unload and load, then a call: output %d', k));
  end
  check_true (count_once_settled (threads, before + 3) == before + 3, 'three workers parked again');
  check_finish ();"
# Octave's test and demo on the installed help files.
octave "$lists pkg load tilesweep; addpath ('$root/tests/octave'); test_help_blocks"
# The installed compiled functions export their installers alone, as the CMake-built ones do.
mapfile -t plugins < <("$root/tools/support/plugins")
"$root/tests/check_oct_exports.sh" "$(dirname "$(find "$work/prefix" -name chainsweep.oct)")" "${plugins[@]}"
