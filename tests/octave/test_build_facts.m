% tilesweep_info: the build's kernel variants against the processor's own
% flags, and the thread cap with what set it, read anew on each call.
check_reset ();
check_widest_variant ();

before = getenv ("TILESWEEP_THREADS");
unwind_protect
  unsetenv ("TILESWEEP_THREADS");
  cores = tilesweep_info ();
  check_true (cores.threads >= 1 && any (strcmp (cores.threadsFrom, {"the affinity mask", "the CPU quota", ...
                                                                      "the processors online"})), ...
              sprintf ("without TILESWEEP_THREADS: %d threads, set by %s", cores.threads, cores.threadsFrom));
  [status, online] = system ("nproc");
  check_true (status == 0 && cores.threads <= str2double (online), "no more threads than the cores the process may use");
  cases = {
    % TILESWEEP_THREADS  threads                      set by
    "1",                 1,                           "TILESWEEP_THREADS"
    "2",                 min(2, cores.threads),       merge(cores.threads > 2, "TILESWEEP_THREADS", cores.threadsFrom)
    "100000",            cores.threads,               cores.threadsFrom
    "two",               cores.threads,               cores.threadsFrom
  };
  for k = 1:rows (cases)
    setenv ("TILESWEEP_THREADS", cases{k, 1});
    info = tilesweep_info ();
    check_true (info.threads == cases{k, 2} && strcmp (info.threadsFrom, cases{k, 3}), ...
                sprintf ("TILESWEEP_THREADS=%s: %d threads set by %s, not %d by %s", cases{k, 1}, info.threads, ...
                         info.threadsFrom, cases{k, 2}, cases{k, 3}));
  end
unwind_protect_cleanup
  if (isempty (before))
    unsetenv ("TILESWEEP_THREADS");
  else
    setenv ("TILESWEEP_THREADS", before);
  end
end_unwind_protect

text = evalc ("tilesweep_info");
check_true (! isempty (strfind (text, sprintf ("the kernels run:       %s", cores.variant))), ...
            "tilesweep_info without an output prints the variant");
try
  tilesweep_facts (1);
  check_true (false, "tilesweep_facts with an input: no error");
catch err
  check_true (strcmp (err.identifier, "tilesweep_facts:inputCount"), ["an input refused: " err.identifier]);
end
check_finish ();
