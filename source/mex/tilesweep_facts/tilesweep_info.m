function info = tilesweep_info ()
  % TILESWEEP_INFO  What this build of tilesweep has: version, kernels and threads.
  %
  %   tilesweep_info
  %   info = tilesweep_info ()
  %
  %   Without an output, prints what the plug-ins on the path were built
  %   with and what they run on this machine. With one, returns it as a
  %   struct:
  %     version      the package version, such as '0.3.0'
  %     variants     the instruction sets the kernels are compiled for, a
  %                  cell row of names, narrowest first: 'sse2', 'avx2',
  %                  'avx512' (AVX-512F)
  %     runs         of those, the ones this processor and operating
  %                  system run
  %     variant      the one the kernels run: the widest of runs
  %     vectorBits   its vector width in bits (128, 256 or 512)
  %     threads      the most threads a call of the plug-ins uses
  %     threadsFrom  what set that figure: 'TILESWEEP_THREADS' (a smaller
  %                  count in that environment variable), 'the affinity
  %                  mask' (the cores the process may run on), 'the CPU
  %                  quota' (a Linux control group's), 'the processors
  %                  online', or 'the most threads a team can have'
  %     folder       the folder of the plug-ins described
  %
  %   Every variant gives the same bits; a wider one only does more of the
  %   same work at a time. Every way of building (the Octave package,
  %   make_tilesweep, the CMake build) compiles every variant its compiler
  %   can make; MSVC, which cannot target wider vectors inside a file, makes
  %   the baseline ('sse2') alone. The thread figure is read anew on each
  %   call, as the plug-ins read it.
  %
  %   Example:
  %     info = tilesweep_info ();
  %     printf ('%s, %d threads\n', info.variant, info.threads)
  %
  %   See also chainsweep, tilearray, unitsum.

  facts = char (tilesweep_facts ());
  found = struct ();
  for line = regexp (facts, '\n', 'split')
    [key, value] = strtok (line{1}, ' ');
    if (~ isempty (key))
      found.(key) = strtrim (value);
    end
  end
  report = struct ('version', found.version, ...
                   'variants', {words(found.variants)}, ...
                   'runs', {words(found.runs)}, ...
                   'variant', found.chosen, ...
                   'vectorBits', str2double (found.bits), ...
                   'threads', str2double (found.threads), ...
                   'threadsFrom', found.threadsFrom, ...
                   'folder', fileparts (which ('tilesweep_facts')));
  if (nargout > 0)
    info = report;
    return;
  end
  fprintf ('tilesweep %s, in %s\n', report.version, report.folder);
  fprintf ('  kernels compiled for:  %s\n', strjoin (report.variants, ' '));
  fprintf ('  this processor runs:   %s\n', strjoin (report.runs, ' '));
  fprintf ('  the kernels run:       %s (%d-bit vectors)\n', report.variant, report.vectorBits);
  fprintf ('  threads:               at most %d, set by %s\n', report.threads, report.threadsFrom);
end

function list = words (text)
  list = regexp (text, '\s+', 'split');
  list = list(~ cellfun (@isempty, list));
end

%!test
%! info = tilesweep_info ();
%! assert (ismember (info.variant, info.runs));
%! assert (all (ismember (info.runs, info.variants)));
%! assert (info.variants{1}, "sse2");
%! assert (info.threads >= 1);
%! assert (! isempty (regexp (info.version, '^[0-9]+\.[0-9]+\.[0-9]+$', 'once')));
%!test
%! text = evalc ("tilesweep_info");
%! assert (! isempty (strfind (text, "the kernels run:")));
