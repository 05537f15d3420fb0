% em_peer_rows (builds, peer)
% Prints an EM fit timed from each build of builds (a struct array with the
% fields name and dirs, as build_way_rows takes it; the first is the one the
% goal is judged on) against Debian's python3-pomegranate (0.14) fit of the
% same model from the same start: K = 8 states with normal emissions,
% T = 20000 observations, 20 iterations, each of ours one
% examples/baum_welch_step.m (one matrix for every step, xi summed). peer is
% the command that runs bench/peers/pomegranate_em.py (the Python and the
% script); when pomegranate is not installed the rows are skipped, saying so.
% Each round runs pomegranate (a process of its own, two fits) and then each
% build with one thread and with a thread per core (a fit to warm up, then
% three); each time is the median over the rounds of each round's fastest,
% with the range, and the ratio is pomegranate's median over ours. The two
% fits' parameters are compared, and where they differ by more than 1e-10,
% so are the E-steps of the start model: ours, the m-file forward-backward
% (examples/reference) and pomegranate's posteriors.
function em_peer_rows (builds, peer)
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "examples"), fullfile (root, "examples", "reference"), fullfile (root, "tests", "octave"));
  cores = nproc ();
  thread_counts = {"1", sprintf("%d", cores)};
  rounds = 5;
  iterations = 20;

  rand ("state", 31);
  randn ("state", 31);
  K = 8; T = 20000;
  truth.transition = 0.6 * eye (K) + rand (K);
  truth.transition ./= sum (truth.transition, 2);
  truth.means = 2 * (1:K);
  truth.sigmas = 0.5 + rand (1, K);
  x = truth.means(randi (K, 1, T)) + randn (1, T);
  % The start of examples/fit_hmm.m: means spread over the data, one spread
  % for all, sticky transitions.
  sorted = sort (x);
  start.prior = ones (1, K) / K;
  start.transition = 0.8 * eye (K) + 0.2 / K;
  start.means = sorted(round (T * ((1:K) - 0.5) / K));
  start.sigmas = repmat (std (x), 1, K);

  problem = [tempname() ".in"];
  answer = [tempname() ".out"];
  cleanup = onCleanup (@() remove_files ({problem, answer}));
  write_doubles (problem, [K T iterations start.prior reshape(start.transition', 1, []) start.means start.sigmas x]);

  printf ("\nEM against Debian's python3-pomegranate (0.14) fit, in one run (%d cores): K = %d normal emissions,\n", ...
          cores, K);
  printf ("T = %d, %d iterations from one start (no stopping threshold, inertia or pseudocounts)\n\n", T, iterations);
  saved_threads = getenv ("TILESWEEP_THREADS");
  peer_seconds = zeros (rounds, 1);
  seconds = zeros (rounds, numel (builds), numel (thread_counts));
  fits = cell (numel (builds), numel (thread_counts));
  for round_ = 1:rounds
    [status, output] = system (sprintf ("%s '%s' '%s' 2", peer, problem, answer));
    if (status == 3)
      printf ("Skipped: %s\n", strtrim (output));
      return;
    elseif (status != 0)
      error ("em_peer_rows: %s failed: %s", peer, output);
    end
    fitted = read_doubles (answer);
    peer_seconds(round_) = min (fitted(1:2));
    for b = 1 + mod (round_ + (0:numel (builds) - 1), numel (builds))
      use_build (builds, b);
      for n = 1:numel (thread_counts)
        setenv ("TILESWEEP_THREADS", thread_counts{n});
        [seconds(round_, b, n), fits{b, n}] = fastest_fit (start, x, iterations);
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
  peer_posteriors = reshape (take (fitted, at, K * T), K, T);

  for b = 1:numel (builds)
    for n = 1:numel (thread_counts)
      check (isequal (fits{b, n}, fits{1, 1}), sprintf ("the fit of %s with %s threads is that of %s with one", ...
                                                       builds(b).name, thread_counts{n}, builds(1).name));
    end
  end
  ours = fits{1, 1};
  % Each kind of parameter against the largest of its kind: a prior of 1e-77
  % may differ in its leading digit without changing the fit.
  kinds = {"prior", "transition", "means", "sigmas"};
  differences = cellfun (@(kind) max (abs (ours.(kind)(:) - theirs.(kind)(:))) / max (abs (ours.(kind)(:))), kinds);

  printf ("| fit | threads | pomegranate fit, ms | build | ours, ms | pomegranate ÷ ours | goal |\n|---|---|---|---|---|---|---|\n");
  for b = 1:numel (builds)
    for n = 1:numel (thread_counts)
      speedup = median (peer_seconds) / median (seconds(:, b, n));
      if (b == 1)
        goal = sprintf ("≥ 19× %s", merge (speedup >= 19, "met", "missed"));
      else
        goal = "—";
      end
      printf ("| EM, K = %d, T = %d, %d iterations | %s | %s (%s–%s) | %s | %s (%s–%s) | %.1f× | %s |\n", K, T, ...
              iterations, thread_counts{n}, ms_text (median (peer_seconds)), ms_text (min (peer_seconds)), ...
              ms_text (max (peer_seconds)), builds(b).name, ms_text (median (seconds(:, b, n))), ...
              ms_text (min (seconds(:, b, n))), ms_text (max (seconds(:, b, n))), speedup, goal);
    end
  end
  printf ("\nThe ranges are over %d rounds. pomegranate is asked for %d iterations as max_iterations = %d\n", ...
          rounds, iterations, iterations - 1);
  printf ("(its fit takes an E- and an M-step from the start, then max_iterations more), with n_jobs = 1 and\n");
  printf ("multiple_check_input = False. Every build gives the same bits with one thread and with %d.\n", cores);
  printf ("The fitted parameters of pomegranate and ours differ, each kind against the largest of its kind, by\n");
  printf ("%s", strjoin (cellfun (@(kind, value) sprintf ("%.1e (%s)", value, kind), kinds, num2cell (differences), ...
                                  "UniformOutput", false), ", "));
  if (max (differences) <= 1e-10)
    printf (".\n");
  else
    % One E-step from the start: chainsweep's posteriors, the m-file's and pomegranate's.
    emission = exp (-0.5 * ((x - start.means') ./ start.sigmas') .^ 2) ./ (sqrt (2 * pi) * start.sigmas');
    [~, scale, ~, ~, gamma] = chainsweep (start.prior, start.transition, emission, K, T);
    plain = cell (1, 6);
    [plain{:}] = forward_backward_plain (start.prior, repmat (start.transition, [1 1 T - 1]), emission);
    printf (".\nThat is more than 1e-10. On the start model pomegranate's posteriors (predict_proba) differ from\n");
    printf ("ours by up to %.1e, and ours from the m-file forward-backward (examples/reference) by %.1e.\n", ...
            max (abs (peer_posteriors(:) - gamma(:))), max (abs (plain{5}(:) - gamma(:))));
    printf ("pomegranate keeps the forward and backward values as logs (its forward () returns them), which grow\n");
    printf ("to the size of the log-likelihood (%.3g here), so each carries a rounding of about %.0e that builds\n", ...
            abs (sum (log (scale))), eps (sum (log (scale))));
    printf ("up over the steps;");
    printf (" EM then carries each E-step's rounding into the next.\n");
  end
  use_build (builds, 0);
  setenv ("TILESWEEP_THREADS", saved_threads);
end

% The fastest of three fits after one to warm up, and the model they fit.
function [seconds, model] = fastest_fit (start, x, iterations)
  model = fit (start, x, iterations);
  seconds = Inf;
  for k = 1:3
    begun = tic ();
    model = fit (start, x, iterations);
    seconds = min (seconds, toc (begun));
  end
end

function model = fit (model, x, iterations)
  for k = 1:iterations
    model = baum_welch_step (model, x);
  end
end

% count values of values from index at on, and the index after them.
function [taken, at] = take (values, at, count)
  taken = values(at:at + count - 1);
  at += count;
end

function remove_files (files)
  for file = files
    if (exist (file{1}, "file"))
      delete (file{1});
    end
  end
end

function write_doubles (file, values)
  [handle, message] = fopen (file, "w");
  check (handle >= 0, sprintf ("writing %s (%s)", file, message));
  fwrite (handle, values, "double", 0, "ieee-le");
  fclose (handle);
end

function values = read_doubles (file)
  [handle, message] = fopen (file, "r");
  check (handle >= 0, sprintf ("reading %s (%s)", file, message));
  values = fread (handle, Inf, "double", 0, "ieee-le")';
  fclose (handle);
end

function check (ok, what)
  if (! ok)
    error ("em_peer_rows: %s failed", what);
  end
end
