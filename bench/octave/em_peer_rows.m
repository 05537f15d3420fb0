% em_peer_rows (builds, peer)
% Prints EM fits timed from each build of builds (a struct array with the
% fields name and dirs, as build_way_rows takes it; the first is the one the
% goals are judged on) against Debian's python3-pomegranate (0.14) fit of the
% same model from the same start, 20 iterations of normal emissions, each of
% ours an examples/baum_welch_step.m (one matrix for every step, xi summed):
%   one sequence: K = 8, T = 20000;
%   many sequences, the fit users run: K = 4, 300 sequences of 50 to 150
%   steps (their lengths drawn once from a fixed seed), one call an E-step
%   with "lengths", pomegranate's fit on the list of sequences. Beside it:
%   the same EM with a loop of one call per sequence, which must give the
%   same bits; chainsweep's 20 calls of the fit alone, back to back on the
%   fit's own models and emissions; the m-code alone (the emission, the
%   M-step, the log-likelihood), the fit with each call answered from a
%   record of its results by a chainsweep.m of a folder of its own, which
%   must give the same bits; examples/fit_hmm_sequences.m fitting 300
%   sequences of the same lengths to convergence, its time an iteration;
%   and the EM in an Octave session of its own (em_fresh_fit), where the
%   C library's allocator has not yet been led to keep blocks of the fit's
%   size, with its page faults (the same bits).
% peer is the command that runs bench/peers/pomegranate_em.py (the Python
% and the script); when pomegranate is not installed the rows are skipped,
% saying so. Each round runs pomegranate (a process of its own, two fits)
% and then each build with one thread and with a thread per core (a fit to
% warm up, then three), and the example once; each time is the median over
% the rounds of each round's fastest, with the range, and the ratio is
% pomegranate's median over ours. The fits' parameters are compared with
% pomegranate's, each kind against the largest of its kind. Over many
% sequences they must agree to 1e-10, or the section fails after its table;
% over the one long sequence they do not, and the E-steps of the start model
% are compared to say why: ours, the m-file forward-backward
% (examples/reference) and pomegranate's.
function em_peer_rows (builds, peer)
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "examples"), fullfile (root, "examples", "reference"), fullfile (root, "tests", "octave"));
  cores = nproc ();
  printf ("\nEM against Debian's python3-pomegranate (0.14) fit, in one run (%d cores, load average %s):\n", ...
          cores, load_average ());
  printf ("normal emissions, 20 iterations from one start (no stopping threshold, inertia or pseudocounts)\n");
  saved_threads = getenv ("TILESWEEP_THREADS");
  for problem = {one_sequence(), many_sequences()}
    if (! fit_rows (problem{1}, builds, peer, {"1", sprintf("%d", cores)}))
      break;
    end
  end
  use_build (builds, 0);
  setenv ("TILESWEEP_THREADS", saved_threads);
end

% K = 8, one sequence of 20000 steps whose states are drawn independently.
function problem = one_sequence ()
  rand ("state", 31);
  randn ("state", 31);
  K = 8; T = 20000;
  means = 2 * (1:K);
  problem = struct ("name", sprintf ("EM, K = %d, T = %d", K, T), "goal", 19, "must_agree", false, ...
                    "x", means(randi (K, 1, T)) + randn (1, T), "lengths", T);
  problem.start = spread_start (problem.x, K);
end

% K = 4, 300 sequences of 50 to 150 steps, each drawn from a hidden Markov
% chain that starts afresh.
function problem = many_sequences ()
  rand ("state", 34);
  randn ("state", 34);
  K = 4; N = 300;
  lengths = randi ([50 150], 1, N);
  truth.prior = ones (1, K) / K;
  truth.transition = 0.6 * eye (K) + rand (K);
  truth.transition ./= sum (truth.transition, 2);
  truth.means = 2 * (1:K);
  truth.sigmas = 0.5 + rand (1, K);
  x = zeros (1, sum (lengths));
  last = 0;
  for n = 1:N
    x(last + (1:lengths(n))) = simulate_hmm (truth, lengths(n));
    last += lengths(n);
  end
  problem = struct ("name", sprintf ("EM, K = %d, %d sequences of %d–%d steps", K, N, min (lengths), max (lengths)), ...
                    "goal", 25, "must_agree", true, "x", x, "lengths", lengths);
  problem.start = spread_start (x, K);
end

% The start of examples/fit_hmm.m: means spread over the data, one spread
% for all, sticky transitions.
function start = spread_start (x, K)
  sorted = sort (x);
  start.prior = ones (1, K) / K;
  start.transition = 0.8 * eye (K) + 0.2 / K;
  start.means = sorted(round (numel (x) * ((1:K) - 0.5) / K));
  start.sigmas = repmat (std (x), 1, K);
end

% Times the problem's fits and prints their rows; false when pomegranate is
% not there to compare with.
function compared = fit_rows (problem, builds, peer, thread_counts)
  rounds = 5;
  iterations = 20;
  many = numel (problem.lengths) > 1;
  K = numel (problem.start.means);
  file = [tempname() ".in"];
  cleanup = onCleanup (@() delete (file));
  write_peer_problem (file, problem.start, problem.x, problem.lengths);

  % The forms timed for each build and thread count: the fit, and over
  % many sequences the loop of calls, chainsweep's calls alone and the
  % m-code alone.
  forms = {"sum"};
  if (many)
    forms = {"sum", "loop", "calls", "m-code"};
  end
  peer_seconds = zeros (rounds, 1);
  seconds = zeros (rounds, numel (builds), numel (thread_counts), numel (forms));
  fits = cell (numel (builds), numel (thread_counts), numel (forms));
  example_seconds = zeros (rounds, numel (builds), numel (thread_counts));
  fresh_seconds = zeros (rounds, numel (builds), numel (thread_counts));
  fresh_faults = zeros (rounds, numel (builds), numel (thread_counts));
  for round_ = 1:rounds
    fitted = run_peer (peer, file, sprintf ("%d 2", iterations));
    compared = ! isempty (fitted);
    if (! compared)
      return;
    end
    peer_seconds(round_) = min (fitted(1:2));
    for b = 1 + mod (round_ + (0:numel (builds) - 1), numel (builds))
      use_build (builds, b);
      for n = 1:numel (thread_counts)
        setenv ("TILESWEEP_THREADS", thread_counts{n});
        for f = 1:numel (forms)
          [seconds(round_, b, n, f), fits{b, n, f}] = fastest_fit (problem, iterations, forms{f});
        end
        if (many)
          [example_seconds(round_, b, n), example_iterations] = example_fit ();
          [fresh_seconds(round_, b, n), fresh_faults(round_, b, n), fresh_model] = fresh_fit (builds(b), file, ...
                                                                                          iterations, K);
          check (isequal (fresh_model, fits{b, n, 1}), sprintf ("the fit of %s with %s threads in a session of its own", ...
                                                                builds(b).name, thread_counts{n}));
        end
      end
    end
  end

  % pomegranate's parameters, in the layout the script writes them.
  at = 3;
  [theirs.prior, at] = take (fitted, at, K);
  [transition, at] = take (fitted, at, K * K);
  theirs.transition = reshape (transition, K, K)';
  [theirs.means, at] = take (fitted, at, K);
  [theirs.sigmas, at] = take (fitted, at, K);
  peer_posteriors = reshape (take (fitted, at, K * numel (problem.x)), K, []);

  % Every build and thread count fits the same bits, the loop of calls and
  % the m-code on recorded results those of the one call.
  for b = 1:numel (builds)
    for n = 1:numel (thread_counts)
      for f = find (! strcmp (forms, "calls"))
        check (isequal (fits{b, n, f}, fits{1, 1, 1}), sprintf ("the fit (%s) of %s with %s threads is that of %s with one", ...
                                                             forms{f}, builds(b).name, thread_counts{n}, builds(1).name));
      end
    end
  end
  ours = fits{1, 1, 1};
  kinds = {"prior", "transition", "means", "sigmas"};
  differences = cellfun (@(kind) max (abs (ours.(kind)(:) - theirs.(kind)(:))) / max (abs (ours.(kind)(:))), kinds);

  printf ("\n| fit | threads | pomegranate fit, ms | build | ours, ms | pomegranate ÷ ours | goal |\n|---|---|---|---|---|---|---|\n");
  for b = 1:numel (builds)
    for n = 1:numel (thread_counts)
      speedup = median (peer_seconds) / median (seconds(:, b, n, 1));
      if (b == 1)
        goal = sprintf ("≥ %d× %s", problem.goal, merge (speedup >= problem.goal, "met", "missed"));
      else
        goal = "—";
      end
      printf ("| %s, %d iterations | %s | %s | %s | %s | %.1f× | %s |\n", problem.name, iterations, thread_counts{n}, ...
              range_text (peer_seconds), builds(b).name, range_text (seconds(:, b, n, 1)), speedup, goal);
    end
  end
  if (many)
    printf ("\nThe same fits, the time in ms: the EM above; with a loop of one call per sequence (the same bits,\n");
    printf ("checked); chainsweep's 20 calls of the EM alone, back to back on the EM's own models and emissions;\n");
    printf ("the m-code alone (the emission, the M-step and the log-likelihood), the EM with each call answered\n");
    printf ("from a record of its results (the same bits, checked), its share of the EM, and pomegranate ÷ it,\n");
    printf ("the most the ratio can be while the m-code stays; the rest, the EM less both (below 0 where the\n");
    printf ("M-step reads the call's fresh results from the cache faster than the record's; above, where calls\n");
    printf ("between m-code cost more than back to back); last, examples/fit_hmm_sequences.m fitting\n");
    printf ("300 sequences of 50–150 steps (K = 3) to convergence, %d iterations, its time an iteration × 20:\n\n", ...
            example_iterations);
    printf ("| build | threads | EM | loop of calls | loop ÷ EM | chainsweep's calls | the m-code | its share | pomegranate ÷ the m-code | the rest | the example, 20 iterations |\n");
    printf ("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for b = 1:numel (builds)
      for n = 1:numel (thread_counts)
        em = median (seconds(:, b, n, 1));
        calls = median (seconds(:, b, n, 3));
        m_code = median (seconds(:, b, n, 4));
        printf ("| %s | %s | %s | %s | %.1f× | %s | %s | %.0f%% | %.1f× | %s | %s |\n", builds(b).name, thread_counts{n}, ...
                range_text (seconds(:, b, n, 1)), range_text (seconds(:, b, n, 2)), median (seconds(:, b, n, 2)) / em, ...
                range_text (seconds(:, b, n, 3)), range_text (seconds(:, b, n, 4)), 100 * m_code / em, ...
                median (peer_seconds) / m_code, ms_text (em - calls - m_code), range_text (20 * example_seconds(:, b, n)));
      end
    end
  end
  if (many)
    printf ("\nThe EM above in an Octave session of its own (bench/octave/em_fresh_fit.m), where nothing larger\n");
    printf ("than the fit's own arrays of %.0f kB (K × T doubles) was made and freed before, as in a script that\n", ...
            8 * K * numel (problem.x) / 1024);
    printf ("makes its data and fits it. There the C library (glibc) hands such blocks back to the system as\n");
    printf ("they are freed, and each new one takes fresh pages, each page a fault. In this session larger\n");
    printf ("blocks were made and freed first (reading a whole file with fread does), and glibc's size for\n");
    printf ("handing blocks back rises to the largest freed, so the fit's blocks stay (the fits' bits are the\n");
    printf ("same, checked):\n\n");
    printf ("| build | threads | EM, this session, ms | EM, a session of its own, ms | minor page faults a fit | pomegranate ÷ it |\n");
    printf ("|---|---|---|---|---|---|\n");
    for b = 1:numel (builds)
      for n = 1:numel (thread_counts)
        printf ("| %s | %s | %s | %s | %.0f | %.1f× |\n", builds(b).name, thread_counts{n}, range_text (seconds(:, b, n, 1)), ...
                range_text (fresh_seconds(:, b, n)), median (fresh_faults(:, b, n)), ...
                median (peer_seconds) / median (fresh_seconds(:, b, n)));
      end
    end
  end
  printf ("\nThe ranges are over %d rounds. pomegranate is asked for %d iterations as max_iterations = %d\n", ...
          rounds, iterations, iterations - 1);
  printf ("(its fit takes an E- and an M-step from the start, then max_iterations more), with n_jobs = 1 and\n");
  printf ("multiple_check_input = False. Every build gives the same bits with one thread and with %s.\n", ...
          thread_counts{end});
  printf ("The fitted parameters of pomegranate and ours differ, each kind against the largest of its kind, by\n");
  printf ("%s", strjoin (cellfun (@(kind, value) sprintf ("%.1e (%s)", value, kind), kinds, num2cell (differences), ...
                                  "UniformOutput", false), ", "));
  if (max (differences) <= 1e-10)
    printf (": within 1e-10.\n");
    return;
  end
  % One E-step from the start: chainsweep's posteriors, the m-file's and pomegranate's.
  start = problem.start;
  emission = normal_emission (start, problem.x);
  T = numel (problem.x);
  [~, scale, ~, ~, gamma] = chainsweep (start.prior, start.transition, emission, K, T, "lengths", problem.lengths);
  plain_gamma = zeros (K, T);
  last = 0;
  for n = 1:numel (problem.lengths)
    steps = last + (1:problem.lengths(n));
    plain = cell (1, 6);
    [plain{:}] = forward_backward_plain (start.prior, repmat (start.transition, [1 1 numel(steps) - 1]), ...
                                         emission(:, steps));
    plain_gamma(:, steps) = plain{5};
    last += problem.lengths(n);
  end
  printf (".\nThat is more than 1e-10. On the start model pomegranate's posteriors (predict_proba) differ from\n");
  printf ("ours by up to %.1e, and ours from the m-file forward-backward (examples/reference) by %.1e.\n", ...
          max (abs (peer_posteriors(:) - gamma(:))), max (abs (plain_gamma(:) - gamma(:))));
  printf ("pomegranate keeps the forward and backward values as logs (its forward () returns them), which grow\n");
  printf ("to the size of the log-likelihood (%.3g here), so each carries a rounding of about %.0e that builds\n", ...
          abs (sum (log (scale))), eps (sum (log (scale))));
  printf ("up over the steps; EM then carries each E-step's rounding into the next.\n");
  check (! problem.must_agree, sprintf ("%s: the parameters of pomegranate's fit and ours agree to 1e-10", problem.name));
end

% The fastest of three fits after one to warm up, and the model they fit.
% form is baum_welch_step's: "sum" (one call an E-step) or "loop"; or
% "calls", chainsweep's calls of the "sum" fit alone, made first, and the
% last call's summed xi; or "m-code", the "sum" fit with each call
% answered from a record of its results.
function [seconds, model] = fastest_fit (problem, iterations, form)
  global em_peer_rows_replay
  switch (form)
    case "calls"
      inputs = call_inputs (problem, iterations);
      run = @() calls_alone (inputs, problem.lengths);
    case "m-code"
      inputs = call_inputs (problem, iterations);
      em_peer_rows_replay.results = cellfun (@(input) sweep (input, problem.lengths), inputs, "UniformOutput", false);
      folder = replay_folder ();
      addpath (folder);
      clear chainsweep;
      check (strcmp (which ("chainsweep"), fullfile (folder, "chainsweep.m")), "answering the calls from a record");
      restore = onCleanup (@() end_replay (folder));
      run = @() replayed_fit (problem, iterations);
    otherwise
      run = @() fit (problem, iterations, form);
  end
  model = run ();
  seconds = Inf;
  for k = 1:3
    begun = tic ();
    model = run ();
    seconds = min (seconds, toc (begun));
  end
end

function model = replayed_fit (problem, iterations)
  global em_peer_rows_replay
  em_peer_rows_replay.next = 0;
  model = fit (problem, iterations, "sum");
end

% A folder of its own whose chainsweep.m hands back, call by call, the
% results recorded in the global em_peer_rows_replay.
function folder = replay_folder ()
  folder = tempname ();
  mkdir (folder);
  [handle, message] = fopen (fullfile (folder, "chainsweep.m"), "w");
  check (handle >= 0, sprintf ("writing the recorded calls' chainsweep.m (%s)", message));
  fprintf (handle, "function varargout = chainsweep (varargin)\n");
  fprintf (handle, "  global em_peer_rows_replay\n");
  fprintf (handle, "  em_peer_rows_replay.next += 1;\n");
  fprintf (handle, "  varargout = em_peer_rows_replay.results{em_peer_rows_replay.next}(1:max (1, nargout));\n");
  fprintf (handle, "end\n");
  fclose (handle);
end

% The build's chainsweep back in place of the record's.
function end_replay (folder)
  global em_peer_rows_replay
  rmpath (folder);
  clear chainsweep;
  delete (fullfile (folder, "chainsweep.m"));
  rmdir (folder);
  em_peer_rows_replay = [];
end

function model = fit (problem, iterations, form)
  model = problem.start;
  for k = 1:iterations
    model = baum_welch_step (model, problem.x, form, problem.lengths);
  end
end

% Each iteration's model and emission in the "sum" fit.
function inputs = call_inputs (problem, iterations)
  model = problem.start;
  inputs = cell (1, iterations);
  for k = 1:iterations
    inputs{k} = struct ("model", model, "emission", normal_emission (model, problem.x));
    model = baum_welch_step (model, problem.x, "sum", problem.lengths);
  end
end

% The calls as baum_welch_step makes them, with the outputs it asks for;
% returns the last summed xi.
function xi_sum = calls_alone (inputs, lengths)
  for k = 1:numel (inputs)
    results = sweep (inputs{k}, lengths);
  end
  xi_sum = results{6};
end

% baum_welch_step's call on one iteration's model and emission, its six results.
function results = sweep (input, lengths)
  [K, T] = size (input.emission);
  results = cell (1, 6);
  [results{:}] = chainsweep (input.model.prior, input.model.transition, input.emission, K, T, ...
                             "xi", "sum", "lengths", lengths);
end

% examples/fit_hmm_sequences.m fitting 300 sequences of 50 to 150 steps:
% its fit's time an iteration, and how many it took.
function [seconds, iterations] = example_fit ()
  evalc ("[~, ~, log_likelihoods, times] = fit_hmm_sequences (300, 1, [50 150]);");
  seconds = times(3);
  iterations = numel (log_likelihoods);
end

% The fit of em_fresh_fit in an Octave session of its own with build's
% folders on the path (the thread count as this session's): its time, its
% minor page faults and the model it fitted.
function [seconds, faults, model] = fresh_fit (build, file, iterations, K)
  answer = [tempname() ".out"];
  folders = strjoin (cellfun (@(dir_) sprintf ("addpath ('%s');", dir_), build.dirs, "UniformOutput", false), " ");
  [status, output] = system (sprintf (["octave-cli --no-gui --norc --no-history --quiet --eval " ...
                                       "\"%s addpath ('%s'); em_fresh_fit ('%s', %d, '%s')\" 2>&1"], ...
                                      folders, fileparts (mfilename ("fullpath")), file, iterations, answer));
  check (status == 0, sprintf ("the fit in a session of its own (%s)", strtrim (output)));
  [handle, message] = fopen (answer, "r");
  check (handle >= 0, sprintf ("reading %s (%s)", answer, message));
  values = fread (handle, Inf, "double", 0, "ieee-le")';
  fclose (handle);
  delete (answer);
  seconds = values(1);
  faults = values(2);
  at = 3;
  [model.prior, at] = take (values, at, K);
  [transition, at] = take (values, at, K * K);
  model.transition = reshape (transition, K, K)';
  [model.means, at] = take (values, at, K);
  model.sigmas = take (values, at, K);
end

function text = range_text (seconds)
  text = sprintf ("%s (%s–%s)", ms_text (median (seconds)), ms_text (min (seconds)), ms_text (max (seconds)));
end

function text = load_average ()
  text = "unknown";
  [handle, message] = fopen ("/proc/loadavg", "r");
  if (handle >= 0)
    fields = strsplit (fgetl (handle));
    fclose (handle);
    text = strjoin (fields(1:3), " ");
  end
end

% count values of values from index at on, and the index after them.
function [taken, at] = take (values, at, count)
  taken = values(at:at + count - 1);
  at += count;
end

function check (ok, what)
  if (! ok)
    error ("em_peer_rows: %s failed", what);
  end
end
