% The fitting examples: Baum-Welch with one transition matrix for every step
% and xi summed over the steps recovers the parameters it simulated from,
% the log-likelihood it prints never decreases, and its iteration gives the
% bits of the long way (the matrix repeated, xi for each step, sum (xi, 3)).
% Short and small fits of many seeds end without a false error or an
% unannounced NaN; a log-likelihood that is not finite ends the fit saying
% why. The many-sequence fit does the same with one call per E-step, and
% its iteration gives the same bits as the long way and as a loop of one
% call per sequence.
check_reset ();
root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
here = cd (fullfile (root, "examples"));
output = evalc ("[fitted, truth, log_likelihoods] = fit_hmm ();");
% An iteration with xi summed and one matrix, and the long way: the same bits.
x = 3 * randn (1, 500);
start = struct ("prior", [0.2 0.3 0.5], "transition", [0.8 0.1 0.1; 0.2 0.7 0.1; 0.3 0.3 0.4], ...
                "means", [-2 0 2], "sigmas", [1 1.5 2]);
[short_way, short_likelihood] = baum_welch_step (start, x);
[long_way, long_likelihood] = baum_welch_step (start, x, "steps");
cd (here);
for field = fieldnames (start)'
  check_bits (short_way.(field{1}), long_way.(field{1}), ["one iteration both ways: " field{1}]);
end
check_bits (short_likelihood, long_likelihood, "one iteration both ways: the log-likelihood");

lines = regexp (output, "iteration +\\d+: log-likelihood (-?[0-9.]+)", "tokens");
printed = cellfun (@(line) str2double (line{1}), lines);
check_true (numel (printed) == numel (log_likelihoods) && numel (printed) > 3, "one printed log-likelihood an iteration");
check_true (abs (printed - log_likelihoods) < 1e-6, "the printed log-likelihoods are those returned");
check_true (all (diff (log_likelihoods) >= 0), "the log-likelihood never decreases");
check_true (log_likelihoods(end) - log_likelihoods(end - 1) < 1e-7, "the fit runs until it converges");

% States are told apart by their means, which the start orders as the truth does.
check_true (issorted (fitted.means), "the fitted states keep the order of their means");
check_true (abs (fitted.means - truth.means) < 0.1, "the means are recovered");
check_true (abs (fitted.sigmas - truth.sigmas) < 0.05, "the spreads are recovered");
check_true (abs (fitted.transition - truth.transition) < 0.03, "the transition matrix is recovered");
check_true (abs (sum (fitted.transition, 2) - 1) < 1e-12, "the fitted transition rows sum to one");

% Seeds 1 to 30 at 20, 50 and 300 observations, where spreads once collapsed
% to NaN and rounding at convergence once passed for a decrease: every fit
% ends, its log-likelihoods finite and never falling beyond rounding.
here = cd (fullfile (root, "examples"));
for T = [20 50 300]
  for seed = 1:30
    label = sprintf ("fit_hmm (%d, %d)", T, seed);
    try
      evalc ("[~, ~, ll] = fit_hmm (T, seed);");
      check_true (all (isfinite (ll)), [label ": every log-likelihood finite"]);
      check_true (all (diff (ll) >= -1e3 * eps * abs (ll(2:end))), [label ": never decreasing beyond rounding"]);
    catch err
      check_true (false, [label ": " err.message]);
    end
  end
end
% At the edges: one observation cannot be fitted, and the fit says why, in
% every seed; two to five observations fit in every seed (where the start
% once indexed sorted (x) at 0, and a state most probable only at the last
% step once gave its transition row 0/0), as do a thousand values with an
% outlier last, whose state makes no move; the same outlier in the middle
% runs every iteration. Every fitted transition row is a distribution.
cases = [ones(40, 1), (1:40)'; 2 * ones(40, 1), (1:40)'; kron((3:5)', ones(20, 1)), repmat((1:20)', 3, 1)];
for k = 1:rows (cases)
  [T, seed] = deal (cases(k, 1), cases(k, 2));
  label = sprintf ("fit_hmm (%d, %d)", T, seed);
  try
    evalc ("[fitted, ~, ll] = fit_hmm (T, seed);");
    check_true (T > 1, [label ": one observation fitted"]);
    check_true (all (isfinite (ll)), [label ": every log-likelihood finite"]);
    check_true (all (diff (ll) >= -1e3 * eps * abs (ll(2:end))), [label ": never decreasing beyond rounding"]);
    check_true (all (fitted.transition(:) >= 0) && all (abs (sum (fitted.transition, 2) - 1) < 1e-12), ...
                [label ": each transition row a distribution"]);
  catch err
    check_true (T == 1 && strcmp (err.identifier, "fit_hmm:notFinite") && ...
                ! isempty (strfind (err.message, "spreads [0 0 0] have collapsed or are not finite: a single observation")), ...
                [label ": " err.message]);
  end
end
randn ("state", 35);
bulk = randn (1, 1000);
outliers = {"last 50", [bulk 50], 0; "last 1e6", [bulk 1e6], 0; "1e6 in the middle", [bulk(1:500) 1e6 bulk(501:end)], 200};
for k = 1:rows (outliers)
  [label, x, iterations] = outliers{k, :};
  try
    evalc ("[fitted, ~, ll] = fit_hmm (0, 1, x);");
    check_true (all (isfinite (ll)) && all (diff (ll) >= -1e3 * eps * abs (ll(2:end))), [label ": finite, never decreasing"]);
    check_true (iterations == 0 || numel (ll) == iterations, sprintf ("%s: %d iterations", label, numel (ll)));
    check_true (all (fitted.transition(:) >= 0) && all (abs (sum (fitted.transition, 2) - 1) < 1e-12), ...
                [label ": each transition row a distribution"]);
  catch err
    check_true (false, [label ": " err.message]);
  end
end

% A column x is taken as the row it holds: the same fit to the bit. Input
% that is no vector of finite numbers is refused, saying so.
evalc ("[row_fit, ~, row_ll] = fit_hmm (0, 1, bulk(1:200));");
evalc ("[column_fit, ~, column_ll] = fit_hmm (0, 1, bulk(1:200)');");
check_bits ({column_fit, column_ll}, {row_fit, row_ll}, "a column x fits as its row");
bad_inputs = {"Inf", [bulk(1:20) Inf]; "NaN", [NaN bulk(1:20)]; "a matrix", reshape(bulk(1:20), 4, 5); "complex", bulk(1:20) * 1i};
for k = 1:rows (bad_inputs)
  try
    evalc ("fit_hmm (0, 1, bad_inputs{k, 2});");
    check_true (false, ["x " bad_inputs{k, 1} ": no error"]);
  catch err
    check_true (strcmp (err.identifier, "fit_hmm:observations"), ["x " bad_inputs{k, 1} ": " err.identifier]);
  end
end

% A state that no step expects to leave (state 3, likely only at the last
% step) keeps its transition row through the M-step, bit for bit, and the
% other rows are the expected moves' shares.
x = [bulk(1:30) 60];
model = struct ("prior", [0.5 0.5 0], "transition", [0.8 0.1 0.1; 0.2 0.7 0.1; 0.25 0.35 0.4], ...
                "means", [-1 1 60], "sigmas", [1 1 1]);
[next, ll] = baum_welch_step (model, x);
check_bits (next.transition(3, :), model.transition(3, :), "a row with no expected moves keeps its value");
check_true (isfinite (ll) && all (isfinite (next.transition(:))) && all (abs (sum (next.transition, 2) - 1) < 1e-12), ...
            "the other rows are distributions");
% A state with no weight at all keeps its mean and spread.
model.means(3) = 1e3;
x = bulk(1:30);
[next, ll] = baum_welch_step (model, x);
check_bits ({next.means(3), next.sigmas(3), next.transition(3, :)}, {1e3, 1, model.transition(3, :)}, ...
            "a state of no weight keeps its mean, spread and row");
check_true (isfinite (ll) && all (isfinite ([next.means next.sigmas])), "the other states' parameters are finite");

% Observations that are all the same leave every spread zero: the fit ends
% at once with an error that says so.
try
  evalc ("fit_hmm (0, 1, ones (1, 20));");
  check_true (false, "a fit whose spreads collapse ends");
catch err
  check_true (strcmp (err.identifier, "fit_hmm:notFinite"), ["collapsed spreads: " err.identifier]);
  check_true (! isempty (strfind (err.message, "the spreads [0 0 0] have collapsed or are not finite: the 20 observations are all 1")), ...
              ["collapsed spreads: " err.message]);
end

% The many-sequence fit: each iteration's total log-likelihood printed and
% never decreasing, the parameters recovered, the E-step's two times given;
% its step with "lengths" is the loop of one step per sequence's posteriors.
output = evalc ("[fitted, truth, log_likelihoods, times] = fit_hmm_sequences (60, 2);");
lines = regexp (output, "iteration +\\d+: total log-likelihood (-?[0-9.]+)", "tokens");
printed = cellfun (@(line) str2double (line{1}), lines);
check_true (numel (printed) == numel (log_likelihoods) && numel (printed) > 3, "sequences: one printed log-likelihood an iteration");
check_true (abs (printed - log_likelihoods) < 1e-6, "sequences: the printed log-likelihoods are those returned");
check_true (all (diff (log_likelihoods) >= 0), "sequences: the log-likelihood never decreases");
check_true (abs (fitted.means - truth.means) < 0.1, "sequences: the means are recovered");
check_true (abs (fitted.transition - truth.transition) < 0.03, "sequences: the transition matrix is recovered");
check_true (numel (times) == 3 && all (times > 0), "sequences: the E-step timed both ways, and the fit");
check_true (! isempty (regexp (output, "one call [0-9.]+ ms, a loop of one call per sequence [0-9.]+ ms", "once")), ...
            "sequences: the times printed");
check_true (! isempty (regexp (output, sprintf ("the fit: %d iterations in [0-9.]+ s, [0-9.]+ ms an iteration", ...
                                                numel (log_likelihoods)), "once")), "sequences: the fit's time printed");
% The lengths drawn between the span given.
output = evalc ("fit_hmm_sequences (5, 3, [2 4]);");
check_true (! isempty (regexp (output, "^5 sequences of [2-4] to [2-4] steps", "once")), "sequences: the span of lengths");
x = 3 * randn (1, 90);
lengths = [30 1 59];
[short_way, short_likelihood] = baum_welch_step (start, x, "sum", lengths);
[long_way, long_likelihood] = baum_welch_step (start, x, "steps", lengths);
[loop_way, loop_likelihood] = baum_welch_step (start, x, "loop", lengths);
total = 0;
ends = cumsum (lengths);
for n = 1:3
  [~, own] = baum_welch_step (start, x(ends(n) - lengths(n) + 1:ends(n)));
  total += own;
end
cd (here);
for field = fieldnames (start)'
  check_bits (short_way.(field{1}), long_way.(field{1}), ["one iteration over sequences both ways: " field{1}]);
  check_bits (short_way.(field{1}), loop_way.(field{1}), ["one iteration over sequences, a loop of calls: " field{1}]);
end
check_bits (short_likelihood, long_likelihood, "one iteration over sequences both ways: the log-likelihood");
check_bits (short_likelihood, loop_likelihood, "one iteration over sequences, a loop of calls: the log-likelihood");
check_true (abs (short_likelihood - total) < 1e-9 * abs (total), "the total log-likelihood is the sequences' sum");
check_finish ();
