#!/usr/bin/env bash
# Each .oct file defines three dynamic symbols: G<name>, the installer Octave
# looks up, and the host's optional interrupt operations, which the plug-in
# looks up in its own file. The other host operations and mexFunction stay
# inside the file, so they bind neither to Octave's MEX functions of the same
# names nor to those of another plug-in loaded in the same session.
# Usage: check_oct_exports.sh <directory> <name>...
set -euo pipefail
dir=$1
shift
status=0
for name in "$@"; do
  exported=$(nm -D --defined-only "$dir/$name.oct" | awk '{print $3}' | sort | tr '\n' ' ')
  expected=$(printf '%s\n' "G$name" mexEndInterrupted mexInterruptPending | sort | tr '\n' ' ')
  if [ "$exported" != "$expected" ]; then
    echo "FAILED: $name.oct exports: $exported(expected only $expected)"
    status=1
  fi
  # Every host operation the plug-in calls is defined inside it, none left for Octave to supply.
  imported=$(nm -D --undefined-only "$dir/$name.oct" | awk '{print $2}' | grep -E '^(mx|mex)[A-Z]' || true)
  if [ -n "$imported" ]; then
    echo "FAILED: $name.oct takes host operations from outside: $imported"
    status=1
  fi
done
[ $status -eq 0 ] && echo "$# .oct files export only their installer and the optional interrupt operations"
exit $status
