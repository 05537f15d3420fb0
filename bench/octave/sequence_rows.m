% sequence_rows (forms)
% Prints chainsweep's E-step over many sequences, timed in Octave for each
% form of the plug-ins that forms names (a struct array with the fields
% name, ".oct" or ".mex", and dir): one matrix for every step and "xi",
% "sum", every output an E-step needs (the scales, gamma and the summed
% xi). "Loop" is one call per sequence, its xi added to a K-by-K total and
% its gamma put in place in m-code; "one call" passes every sequence at once
% with "lengths". Each is timed with TILESWEEP_THREADS = 1 and with a
% thread per core, side by side in one run; every time is the fastest of
% seven rounds that take the four calls in turn. Two tables: the steady
% state of a loop that reassigns its results (each call's results made
% while the last call's are held, then those freed), and each call's
% results freed before the next, so that the allocator may hand large
% blocks back to the system and every call touches fresh pages. The one call's outputs are
% checked against the loop's first: gamma and the scales bit for bit, the
% total to rounding (the loop adds each sequence's sum, the one call every
% step in turn). K = 2 to 16 run in vector lanes, several sequences on each
% core at once; K = 32 and 64 one sequence at a time. The last column is
% the one call's cost per sequence-step on one thread; the floor beside it
% is the lanes' forward pass alone on the kernel (bench/chainsweep_bench.cpp,
% chainsweep-lane-probe rows).
function sequence_rows (forms)
  cores = nproc ();
  saved_threads = getenv ("TILESWEEP_THREADS");
  % K, steps each, N, and the goals on one thread and on every core (0: none).
  sizes = [2 500 200 0 0; 4 500 200 6 15; 8 200 500 5 15; 16 1000 50 3 8; 32 300 100 0 0; 64 300 100 1.2 6];
  for form = forms
    addpath (form.dir);
    check (strcmp (which ("chainsweep")(end-3:end), form.name), ["chainsweep is the " form.name " form"]);
    for kept = [true false]
      printf ("\nchainsweep's E-step over N sequences in one call (\"lengths\") against a loop of one call per ");
      printf ("sequence, in Octave, the %s form (%d cores; one matrix, xi summed); %s\n\n", form.name, cores, ...
              merge (kept, "the steady state of a loop that reassigns its results", ...
                     "each call's results freed before the next (fresh pages)"));
      printf ("| K | steps each | N | loop, 1 thread | loop, all cores | one call, 1 thread | one call, all cores | ");
      printf ("one call ÷ loop, 1 thread (goal) | one call, all cores ÷ loop, all cores (goal) | ");
      printf ("one call, 1 thread, per sequence-step |\n");
      printf ("|---|---|---|---|---|---|---|---|---|---|\n");
      for r = 1:rows (sizes)
        [K, L, N, goal_one, goal_all] = num2cell (sizes(r, :)){:};
        T = L * N;
        rand ("state", 250 + r);
        prior = rand (1, K); prior /= sum (prior);
        A = rand (K, K); A ./= sum (A, 2);
        e = rand (K, T);
        lengths = repmat (L, 1, N);
        one_call = @() one_e_step (prior, A, e, K, T, lengths);
        loop = @() loop_e_step (prior, A, e, K, lengths);
        [c_one, g_one, x_one] = one_call ();
        [c_loop, g_loop, x_loop] = loop ();
        check (isequal (c_one, c_loop) && isequal (g_one, g_loop), "the one call's scales and gamma are the loop's");
        check (max (abs (x_one(:) - x_loop(:))) <= 1e-12 * max (abs (x_loop(:))), "the totals agree to rounding");
        clear c_one g_one x_one c_loop g_loop x_loop;
        times = Inf (1, 4);
        % Each of the four keeps its last results, which its next call replaces.
        results = repmat ({cell(1, 3)}, 1, 4);
        for round_ = 1:7
          for k = 1:4
            setenv ("TILESWEEP_THREADS", merge (mod (k, 2) == 1, "1", sprintf ("%d", cores)));
            call = merge (k <= 2, {loop}, {one_call}){1};
            start = tic ();
            if (kept)
              [results{k}{:}] = call ();
            else
              call ();
            end
            times(k) = min (times(k), toc (start));
          end
        end
        clear results;
        printf ("| %d | %d | %d | %s | %s | %s | %s | %.2f%s | %.2f%s | %.1f ns |\n", K, L, N, ms (times(1)), ...
                ms (times(2)), ms (times(3)), ms (times(4)), times(1) / times(3), goal_text (goal_one, ""), ...
                times(2) / times(4), goal_text (goal_all, " on 8 cores"), 1e9 * times(3) / T);
      end
    end
    rmpath (form.dir);
  end
  if (isempty (saved_threads))
    unsetenv ("TILESWEEP_THREADS");
  else
    setenv ("TILESWEEP_THREADS", saved_threads);
  end
end

function [c, g, x] = one_e_step (prior, A, e, K, T, lengths)
  [~, c, ~, ~, g, x] = chainsweep (prior, A, e, K, T, "xi", "sum", "lengths", lengths);
end

function [c, g, x] = loop_e_step (prior, A, e, K, lengths)
  T = sum (lengths);
  c = zeros (1, T); g = zeros (K, T); x = zeros (K, K);
  first = 1;
  for n = 1:numel (lengths)
    last = first + lengths(n) - 1;
    [~, c(first:last), ~, ~, g(:, first:last), xi] = chainsweep (prior, A, e(:, first:last), K, lengths(n), "xi", "sum");
    x += xi;
    first = last + 1;
  end
end

function text = goal_text (goal, where)
  text = "";
  if (goal > 0)
    text = sprintf (" (≥ %g%s)", goal, where);
  end
end

function text = ms (seconds)
  text = sprintf ("%.2f ms", 1e3 * seconds);
end

function check (condition, what)
  if (! condition)
    error ("sequence_rows: %s", what);
  end
end
