% build_way_rows (builds, ratios)
% Prints chainsweep's whole calls timed from each way of building the
% plug-ins, side by side in one run. builds is a struct array with the
% fields name (the column's heading) and dirs (a cell of the folders that
% hold that build). Each row of ratios (default: each build against the
% first) is [build, the build it is divided by, 1 where the one-thread ratio
% has the goal of at most 1.05 and 0 where it is shown alone]. Two
% functions named chainsweep cannot be loaded at once, so each round takes
% the builds in turn, switching the path and clearing the plug-ins, and
% warms each call up after the switch. The calls, K = 64, T = 5000, one
% matrix for every step, with one thread and with a thread per core:
%   the fitting form: "xi", "sum", six outputs;
%   five results (no xi).
% Each time is the median over the rounds of each round's fastest call, with
% the range over the rounds, in ms; each ratio is the median of the rounds' own
% ratios, with their range. Every build must give the same bits, on both
% thread counts, and the variant each runs comes from its tilesweep_info.
function build_way_rows (builds, ratios = [(2:numel (builds))', ones(numel (builds) - 1, 2)])
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "tests", "octave"));   % plugin_names
  cores = nproc ();
  thread_counts = {"1", sprintf("%d", cores)};
  rounds = 41;
  K = 64; T = 5000;
  rand ("state", 30);
  prior = rand (1, K); prior /= sum (prior);
  A = rand (K); A ./= sum (A, 2);
  e = rand (K, T);
  calls = {struct("name", sprintf ("fitting form: \"xi\", \"sum\", six outputs, K = %d, T = %d", K, T), ...
                  "outputs", 6, "call", @() chainsweep (prior, A, e, K, T, "xi", "sum")), ...
           struct("name", sprintf ("five results, K = %d, T = %d", K, T), ...
                  "outputs", 5, "call", @() chainsweep (prior, A, e, K, T))};

  saved_threads = getenv ("TILESWEEP_THREADS");
  printf ("\nchainsweep from each way of building it, in one Octave run (%d cores; %d rounds, each taking\n", ...
          cores, rounds);
  printf ("the builds in turn; median over the rounds and the range)\n\n");
  for b = 1:numel (builds)
    use_build (builds, b);
    info = tilesweep_info ();
    printf ("- %s: tilesweep %s, kernels compiled for %s; runs %s (%d-bit vectors); at most %d threads, set by %s;\n  in %s\n", ...
            builds(b).name, info.version, strjoin (info.variants, " "), info.variant, info.vectorBits, info.threads, ...
            info.threadsFrom, info.folder);
  end
  printf ("\n");

  % seconds(round, build, thread count, call); results of the first round, to compare.
  seconds = zeros (rounds, numel (builds), numel (thread_counts), numel (calls));
  first_results = cell (numel (builds), numel (thread_counts), numel (calls));
  for round_ = 1:rounds
    for b = 1 + mod (round_ + (0:numel (builds) - 1), numel (builds))
      use_build (builds, b);
      for n = 1:numel (thread_counts)
        setenv ("TILESWEEP_THREADS", thread_counts{n});
        for c = 1:numel (calls)
          [seconds(round_, b, n, c), results] = fastest_of (calls{c}.call, calls{c}.outputs, 5);
          if (round_ == 1)
            first_results{b, n, c} = results;
          end
        end
      end
    end
  end
  use_build (builds, 0);
  setenv ("TILESWEEP_THREADS", saved_threads);

  for c = 1:numel (calls)
    for b = 1:numel (builds)
      for n = 1:numel (thread_counts)
        check (isequal (first_results{b, n, c}, first_results{1, 1, c}), ...
               sprintf ("%s gives the bits of %s with %s threads (%s)", builds(b).name, builds(1).name, ...
                        thread_counts{n}, calls{c}.name));
      end
    end
  end
  printf ("Every build gives the same bits on each call, with one thread and with %d.\n\n", cores);

  printf ("| call | threads | %s, ms |", strjoin ({builds.name}, ", ms | "));
  printf (" %s ÷ %s |", [{builds(ratios(:, 1)).name}; {builds(ratios(:, 2)).name}]{:});
  printf (" goal |\n|%s\n", repmat ("---|", 1, 3 + numel (builds) + rows (ratios)));
  for c = 1:numel (calls)
    for n = 1:numel (thread_counts)
      printf ("| %s | %s |", calls{c}.name, thread_counts{n});
      for b = 1:numel (builds)
        taken = seconds(:, b, n, c);
        printf (" %s (%s–%s) |", ms_text (median (taken)), ms_text (min (taken)), ms_text (max (taken)));
      end
      missed = {};
      for r = 1:rows (ratios)
        per_round = seconds(:, ratios(r, 1), n, c) ./ seconds(:, ratios(r, 2), n, c);
        printf (" %.3f (%.2f–%.2f) |", median (per_round), min (per_round), max (per_round));
        if (ratios(r, 3) && median (per_round) > 1.05)
          missed{end + 1} = builds(ratios(r, 1)).name;
        end
      end
      if (n == 1 && isempty (missed))
        printf (" ≤ 1.05 met |\n");
      elseif (n == 1)
        printf (" ≤ 1.05 missed by %s |\n", strjoin (missed, ", "));
      else
        printf (" — |\n");
      end
    end
  end
end

% The fastest of repeats calls after one to warm up, and the results of the last.
function [seconds, results] = fastest_of (call, outputs, repeats)
  results = cell (1, outputs);
  [results{:}] = call ();
  seconds = Inf;
  for k = 1:repeats
    start = tic ();
    [results{:}] = call ();
    seconds = min (seconds, toc (start));
  end
end

function check (ok, what)
  if (! ok)
    error ("build_way_rows: %s failed", what);
  end
end
