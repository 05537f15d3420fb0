% team_call_rows (forms)
% Prints what every core gains over one thread in calls of a millisecond or
% so, the calls an EM loop over moderate data makes, for each form of the
% plug-ins that forms names (a struct array: name, ".oct" or ".mex", and dir):
% six results with a matrix per step at K = 32, T = 1000 and K = 16, T = 2000,
% and the fitting form (one matrix, "xi", "sum") at K = 16, T = 2000 and
% K = 8, T = 20000. Each round times a run of calls with one thread, then
% with every core (TILESWEEP_THREADS), in turn; a row gives the median over
% the rounds of every core's time ÷ one thread's within the round, with its
% range. Two patterns of pages: the steady state of a loop that reassigns
% its results, as users' loops do (each call's results are made while the
% last call's are still held, then those are freed), and fresh pages, every
% call's results freed before the next call, so that the allocator hands
% large blocks back to the system and each call touches new pages.
function team_call_rows (forms)
  tests = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "tests", "octave");
  addpath (tests);   % random_model
  cores = nproc ();
  saved_threads = getenv ("TILESWEEP_THREADS");
  cases = {"six results, a matrix per step", 32, 1000, false;
          "six results, a matrix per step", 16, 2000, false;
          "fitting form", 16, 2000, true;
          "fitting form", 8, 20000, true};
  for form = forms
    addpath (form.dir);
    printf ("\nCalls of a millisecond or so, the %s form: every core (%d) ÷ one thread, time, median over 21 rounds (range); goal <= 0.65\n\n", ...
            form.name, cores);
    printf ("| call | K | T | one thread | steady state | fresh pages |\n|---|---:|---:|---:|---:|---:|\n");
    for r = 1:rows (cases)
      [name, K, T, fitting] = cases{r, :};
      rand ("state", 34 + r);
      [prior, A, e] = random_model (K, T);
      if (fitting)
        A = A(:, :, 1);
        call = @() chainsweep (prior, A, e, K, T, "xi", "sum");
      else
        call = @() chainsweep (prior, A, e, K, T);
      end
      [steady, one_ms] = ratios_in_turn (call, cores, false);
      fresh = ratios_in_turn (call, cores, true);
      printf ("| %s | %d | %d | %.3f ms | %s | %s |\n", name, K, T, one_ms, ratio_cell (steady), ratio_cell (fresh));
    end
    rmpath (form.dir);
  end
  setenv ("TILESWEEP_THREADS", saved_threads);
end

% Every core's time ÷ one thread's, per round; and one thread's median time in ms.
function [ratios, one_ms] = ratios_in_turn (call, cores, fresh)
  settings = {"1", sprintf("%d", cores)};
  results = cell (1, 6);
  for k = 1:2   % warm up both ways, so that the choice of each is made
    setenv ("TILESWEEP_THREADS", settings{k});
    for w = 1:12
      [results{:}] = call ();
    end
  end
  rounds = 21;
  ratios = zeros (1, rounds);
  ones_ = zeros (1, rounds);
  for round_ = 1:rounds
    t = [0 0];
    for k = 1:2
      setenv ("TILESWEEP_THREADS", settings{k});
      t(k) = run_of_calls (call, results, fresh);
    end
    ratios(round_) = t(2) / t(1);
    ones_(round_) = t(1);
  end
  one_ms = 1e3 * median (ones_);
end

% Seconds per call over a run of 10 calls.
function seconds = run_of_calls (call, results, fresh)
  calls = 10;
  start = tic ();
  for c = 1:calls
    [results{:}] = call ();
    if (fresh)
      results = cell (1, 6);
    end
  end
  seconds = toc (start) / calls;
end

function text = ratio_cell (ratios)
  text = sprintf ("%.2f (%.2f–%.2f)%s", median (ratios), min (ratios), max (ratios), ...
                  merge (median (ratios) <= 0.65, "", " **over 0.65**"));
end
