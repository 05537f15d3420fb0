% fitting_rows (forms)
% Prints the rows of chainsweep for fitting, timed in Octave for each form of
% the plug-ins that forms names (a struct array with the fields name, ".oct"
% or ".mex", and dir, the directory that holds that form), with a thread
% per core and with one thread:
%   an EM iteration (examples/baum_welch_step.m), K = 8, T = 20000, the long
%   way (the matrix repeated for each step, six outputs, sum (xi, 3)) against
%   one matrix for every step with "xi", "sum";
%   the log-likelihood (two outputs) with one matrix, K = 64, T = 5000,
%   against an m-file forward pass (examples/reference/forward_pass_plain.m).
% Each time is the fastest of several rounds that take the two calls in turn.
function fitting_rows (forms)
  examples = fullfile (fileparts (fileparts (fileparts (mfilename ("fullpath")))), "examples");
  addpath (examples, fullfile (examples, "reference"));
  cores = nproc ();
  printf ("\nchainsweep for fitting, in Octave (%d cores; the thread count beside each row)\n\n", cores);
  printf ("| call | form | threads | theirs | chainsweep | speed-up | goal |\n");
  printf ("|---|---|---|---|---|---|---|\n");

  rand ("state", 31);
  randn ("state", 31);
  K = 8; T = 20000;
  model.prior = ones (1, K) / K;
  model.transition = 0.6 * eye (K) + rand (K);
  model.transition ./= sum (model.transition, 2);
  model.means = 2 * (1:K);
  model.sigmas = 0.5 + rand (1, K);
  x = model.means(randi (K, 1, T)) + randn (1, T);

  K_likelihood = 64; T_likelihood = 5000;
  prior = rand (1, K_likelihood); prior /= sum (prior);
  A = rand (K_likelihood); A ./= sum (A, 2);
  e = rand (K_likelihood, T_likelihood);

  saved_threads = getenv ("TILESWEEP_THREADS");
  for form = forms
    addpath (form.dir);
    check (strcmp (which ("chainsweep")(end-3:end), form.name), ["chainsweep is the " form.name " form"]);
    check (isequal (baum_welch_step (model, x), baum_welch_step (model, x, "steps")), ...
           "an iteration gives the same bits both ways");
    [~, c] = chainsweep (prior, A, e, K_likelihood, T_likelihood);
    [~, c_plain] = forward_pass_plain (prior, A, e);
    check (abs (sum (log (c)) - sum (log (c_plain))) < 1e-9 * abs (sum (log (c))), ...
           "the log-likelihood agrees with the m-file");
    for threads = {sprintf("%d", cores), "1"}
      setenv ("TILESWEEP_THREADS", threads{1});
      [long_way, short_way] = fastest (@() baum_welch_step (model, x, "steps"), @() baum_welch_step (model, x), 1);
      row (sprintf ("EM iteration, K = %d, T = %d: repeated matrix, six outputs, sum (xi, 3) against one matrix, \"xi\", \"sum\"", K, T), ...
           form.name, threads{1}, long_way, short_way, 2.5);
      [plain, swept] = fastest (@() forward_pass_plain (prior, A, e), ...
                                @() chainsweep (prior, A, e, K_likelihood, T_likelihood), 2);
      row (sprintf ("log-likelihood (two outputs), one matrix, K = %d, T = %d, against an m-file forward pass", ...
                    K_likelihood, T_likelihood), form.name, threads{1}, plain, swept, 30);
    end
    rmpath (form.dir);
  end
  % Empty, as unset, means one thread per core.
  setenv ("TILESWEEP_THREADS", saved_threads);
end

% The fastest time of each call, over rounds that take them in turn, each
% asked for outputs results, after one call of each to warm up.
function [first_time, second_time] = fastest (first, second, outputs)
  results = cell (1, outputs);
  [results{:}] = first ();
  [results{:}] = second ();
  first_time = Inf;
  second_time = Inf;
  for round_ = 1:9
    start = tic ();
    [results{:}] = first ();
    first_time = min (first_time, toc (start));
    start = tic ();
    [results{:}] = second ();
    second_time = min (second_time, toc (start));
  end
end

function row (call, form, threads, theirs, ours, goal)
  speedup = theirs / ours;
  printf ("| %s | %s | %s | %.2f ms | %.2f ms | %.1fx | >= %gx %s |\n", call, form, threads, 1e3 * theirs, ...
          1e3 * ours, speedup, goal, merge (speedup >= goal, "met", "missed"));
end

function check (ok, what)
  if (! ok)
    error ("fitting_rows: %s failed", what);
  end
end
