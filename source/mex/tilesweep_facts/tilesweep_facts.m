% TILESWEEP_FACTS  The facts of this build of tilesweep, as text.
%
%   facts = tilesweep_facts ()
%
%   Returns what this build of the plug-ins has as lines of text in a
%   uint8 row, one "<key> <value>" line each: version, variants, runs,
%   chosen, bits, threads and threadsFrom. It is what tilesweep_info reads;
%   call that instead, which prints the facts or returns them as a struct.
%
%   Bad input ends the call with an error whose message starts with
%   "tilesweep_facts:" and whose identifier says why:
%     tilesweep_facts:outputCount more than one result asked for;
%     tilesweep_facts:inputCount  any input.
%
%   See also tilesweep_info.

%!test
%! facts = char (tilesweep_facts ());
%! assert (strncmp (facts, "version ", 8));
%! assert (facts(end), "\n");
%!error <expected no inputs> tilesweep_facts (1)

%!demo
%! % The facts as the plug-in gives them, then as tilesweep_info reads them.
%! disp (char (tilesweep_facts ()))
%! tilesweep_info
