% The fitting example: Baum-Welch with one transition matrix for every step
% and xi summed over the steps recovers the parameters it simulated from,
% the log-likelihood it prints never decreases, and its iteration gives the
% bits of the long way (the matrix repeated, xi for each step, sum (xi, 3)).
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
check_finish ();
