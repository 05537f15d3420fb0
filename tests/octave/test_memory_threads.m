% A call that fits in memory on one thread fits on any number: for each
% call below, the smallest address space (ulimit -v, in a fresh octave-cli
% each time) in which it succeeds on one thread, bisected to four pages, is
% enough on 2, 7 and 64 threads too (as many as the cores allow). Two calls
% of many sequences ("lengths") and one of one sequence, in the form on
% this session's path; the threads' stacks must take no more than a few
% pages each. The workers that the teams' pool keeps parked after the call
% keep theirs (64 kB, the loaded objects' static TLS and a guard page),
% which the .mex form's copy of the results after the call then finds
% mapped: each is allowed 128 kB.
check_reset ();

plugins = fileparts (which ("chainsweep"));
octave_cli = fullfile (OCTAVE_HOME (), "bin", "octave-cli");
work = tempname ();
mkdir (work);

calls = {
  "K = 8, N = 20000 sequences of 5 to 15 steps, \"xi\", \"sum\", six outputs", ...
  ['rand ("state", 5); K = 8; N = 20000; L = 5 + floor (rand (1, N) * 11); T = sum (L);' ...
   'prior = ones (1, K) / K; A = rand (K); A ./= sum (A, 2); e = rand (K, T); out = cell (1, 6);' ...
   '[out{:}] = chainsweep (prior, A, e, K, T, "xi", "sum", "lengths", L);']
  "K = 300, N = 40 sequences of 50 to 150 steps, five outputs", ...
  ['rand ("state", 5); K = 300; N = 40; L = 50 + floor (rand (1, N) * 101); T = sum (L);' ...
   'prior = ones (1, K) / K; A = rand (K); A ./= sum (A, 2); e = rand (K, T); out = cell (1, 5);' ...
   '[out{:}] = chainsweep (prior, A, e, K, T, "lengths", L);']
  "K = 64, one sequence of 20000 steps, \"xi\", \"sum\", six outputs", ...
  ['rand ("state", 5); K = 64; T = 20000;' ...
   'prior = ones (1, K) / K; A = rand (K); A ./= sum (A, 2); e = rand (K, T); out = cell (1, 6);' ...
   '[out{:}] = chainsweep (prior, A, e, K, T, "xi", "sum");']
};

% Runs call in a fresh octave-cli, its address space capped at limit kB
% (none when 0), on threads threads: whether it succeeded, and the peak
% address space (kB) of the session.
function [fits, peak] = run_capped (octave_cli, plugins, work, call, threads, limit)
  code = [sprintf('addpath ("%s"); ', plugins) 'try, ' call ' catch, exit (1); end; ' ...
          'printf (''%s\n'', regexp (fileread (''/proc/self/status''), ''VmPeak:\s*(\d+)'', ''tokens'', ''once''){1});'];
  fid = fopen (fullfile (work, "call.m"), "w");
  fputs (fid, code);
  fclose (fid);
  cap = "";
  if (limit > 0)
    cap = sprintf ("ulimit -v %d && ", limit);
  end
  [status, output] = system (sprintf ('cd "%s" && %sTILESWEEP_THREADS=%d "%s" --no-gui --norc --no-history --quiet call.m 2>&1', ...
                                      work, cap, threads, octave_cli));
  fits = status == 0;
  peak = str2double (strtrim (output));
end

page_kb = 4;
slack_kb = 4 * page_kb;
for k = 1:rows (calls)
  [label, call] = calls{k, :};
  % The session's peak, uncapped: the limit lies within a few pages of it.
  [fits, peak] = run_capped (octave_cli, plugins, work, call, 1, 0);
  check_true (fits && peak > 0, sprintf ("%s: runs uncapped", label));
  if (! (fits && peak > 0))
    continue;
  end
  low = peak - 256;
  high = peak + 256;
  for widen = 1:4
    low_fails = ! run_capped (octave_cli, plugins, work, call, 1, low);
    if (low_fails)
      break;
    end
    low -= 16384;
  end
  for widen = 1:4
    high_fits = run_capped (octave_cli, plugins, work, call, 1, high);
    if (high_fits)
      break;
    end
    high += 16384;
  end
  check_true (low_fails && high_fits, sprintf ("%s: a limit that fails (%d kB) and one that fits (%d kB)", label, low, high));
  if (! (low_fails && high_fits))
    continue;
  end
  % low fails and high fits: the smallest fitting limit, to four pages.
  while (high - low > slack_kb)
    middle = round ((low + high) / 2);
    if (run_capped (octave_cli, plugins, work, call, 1, middle))
      high = middle;
    else
      low = middle;
    end
  end
  printf ("%s: fits in %d kB on one thread (uncapped, its peak is %d kB)\n", label, high, peak);
  for threads = [2 7 64]
    parked_kb = 128 * (min (threads, nproc ()) - 1);
    check_true (run_capped (octave_cli, plugins, work, call, threads, high + slack_kb + parked_kb), ...
                sprintf ("%s: fits in %d kB on %d threads, as on one with %d kB for the parked workers' stacks", ...
                         label, high + slack_kb + parked_kb, threads, parked_kb));
  end
end

confirm_recursive_rmdir (false, "local");
rmdir (work, "s");
check_finish ();
