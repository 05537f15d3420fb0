% thread_rows (forms)
% Prints what chainsweep gains from every core, timed in Octave for each form
% of the plug-ins that forms names (a struct array with the fields name,
% ".oct" or ".mex", and dir, the directory that holds that form):
%   the goal rows: the log-likelihood (two outputs) with a matrix for each
%   step against the m-file forward pass, six outputs against the plain
%   m-file forward-backward (examples/reference/forward_backward_plain.m), and
%   six outputs with a thread per core against one thread;
%   then, for K in 2, 4, ..., 512 and T in 100, 2000 and 20000 (leaving out
%   sizes whose transitions and results pass 1 GB), two outputs and six: the
%   time with one thread, with a thread per core, and their ratio, which
%   should nowhere fall below 0.95. Calls too small for a team run on the
%   calling thread either way: their ratios show how much the timing moves.
% Each time is the fastest of several rounds that take the calls in turn.
function thread_rows (forms)
  examples = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "examples");
  addpath (fullfile (examples, "reference"));
  tests = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "tests", "octave");
  addpath (tests);   % random_model
  cores = nproc ();
  all_cores = sprintf ("%d", cores);
  saved_threads = getenv ("TILESWEEP_THREADS");
  for form = forms
    addpath (form.dir);
    check (strcmp (which ("chainsweep")(end-3:end), form.name), ["chainsweep is the " form.name " form"]);

    printf ("\nchainsweep on every core, in Octave, the %s form (%d cores)\n\n", form.name, cores);
    printf ("| call | theirs | chainsweep | speed-up | goal |\n|---|---|---|---|---|\n");
    rand ("state", 41);
    [prior, A, e] = random_model (64, 5000);
    [~, c] = chainsweep (prior, A, e, 64, 5000);
    [~, c_plain] = forward_backward_plain (prior, A, e);
    check (max (abs (c - c_plain)) <= 1e-9 * max (abs (c)), "the forward scales agree with the m-file");
    setenv ("TILESWEEP_THREADS", all_cores);
    times = fastest ({@() forward_backward_plain (prior, A, e), @() chainsweep (prior, A, e, 64, 5000)}, 2);
    goal_row ("log-likelihood (two outputs), a matrix for each step, K = 64, T = 5000, all cores, against the m-file forward pass", ...
              times(1), times(2), 10);
    for size_case = {[64 1000 30], [256 100 20]}
      [K, T, goal] = num2cell (size_case{1}){:};
      [prior, A, e] = random_model (K, T);
      times = fastest ({@() forward_backward_plain (prior, A, e), @() chainsweep (prior, A, e, K, T)}, 6);
      goal_row (sprintf ("six outputs, K = %d, T = %d, all cores, against the plain m-file", K, T), ...
                times(1), times(2), goal);
    end
    for size_case = {[512 200 6], [64 5000 4]}
      [K, T, goal] = num2cell (size_case{1}){:};
      [prior, A, e] = random_model (K, T);
      times = threads_in_turn (@() chainsweep (prior, A, e, K, T), 6, all_cores);
      goal_row (sprintf ("six outputs, K = %d, T = %d, all cores (%s) against one thread", K, T, all_cores), ...
                times(1), times(2), goal);
    end

    printf ("\nchainsweep, a thread per core (%d) against one thread, the %s form (calls too small for a team run\n", ...
            cores, form.name);
    printf ("on the calling thread either way; their ratios show how much the timing moves)\n\n");
    printf ("| K | T | outputs | one thread | all cores | ratio |\n|---|---|---|---|---|---|\n");
    for K = 2 .^ (1:9)
      for T = [100 2000 20000]
        % The transitions and every result of six outputs, in bytes.
        if (8 * (2 * K * K * (T - 1) + 3 * K * T + 2 * T) > 1e9)
          continue;
        end
        [prior, A, e] = random_model (K, T);
        for outputs = [2 6]
          times = threads_in_turn (@() chainsweep (prior, A, e, K, T), outputs, all_cores);
          printf ("| %d | %d | %d | %s | %s | %.2f%s |\n", K, T, outputs, time_text (times(1)), ...
                  time_text (times(2)), times(1) / times(2), merge (times(1) / times(2) < 0.95, " (below 0.95)", ""));
        end
      end
    end
    rmpath (form.dir);
  end
  % Empty, as unset, means one thread per core.
  setenv ("TILESWEEP_THREADS", saved_threads);
end

% The fastest time of a call with one thread and with threads threads, over
% rounds that take the two in turn.
function times = threads_in_turn (call, outputs, threads)
  settings = {"1", threads};
  results = cell (1, outputs);
  times = [Inf Inf];
  for round_ = 1:9
    for k = 1 + mod (round_ + (0:1), 2)
      setenv ("TILESWEEP_THREADS", settings{k});
      times(k) = min (times(k), timed (call, results, round_ == 1));
    end
  end
end

% The fastest time of each call, over rounds that take them in turn.
function times = fastest (calls, outputs)
  results = cell (1, outputs);
  times = Inf (size (calls));
  for round_ = 1:7
    for k = 1:numel (calls)
      times(k) = min (times(k), timed (calls{k}, results, round_ == 1));
    end
  end
end

% Seconds per call, over calls enough for about 50 ms (one, when first is set,
% after a call to warm up).
function seconds = timed (call, results, first)
  if (first)
    [results{:}] = call ();
  end
  start = tic ();
  [results{:}] = call ();
  seconds = toc (start);
  repeats = min (50, floor (0.05 / max (seconds, 1e-6)));
  if (repeats > 1)
    start = tic ();
    for k = 1:repeats
      [results{:}] = call ();
    end
    seconds = min (seconds, toc (start) / repeats);
  end
end

function goal_row (call, theirs, ours, goal)
  speedup = theirs / ours;
  printf ("| %s | %s | %s | %.2fx | >= %gx %s |\n", call, time_text (theirs), time_text (ours), speedup, goal, ...
          merge (speedup >= goal, "met", "missed"));
end

function check (ok, what)
  if (! ok)
    error ("thread_rows: %s failed", what);
  end
end
