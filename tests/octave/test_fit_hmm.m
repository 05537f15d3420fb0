% The fitting example: Baum-Welch with one transition matrix for every step
% and xi summed over the steps recovers the parameters it simulated from,
% and the log-likelihood it prints never decreases.
check_reset ();
root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
% examples/ also holds demo.m, whose name Octave's own demo has.
warning ("off", "Octave:shadowed-function");
here = cd (fullfile (root, "examples"));
output = evalc ("[fitted, truth, log_likelihoods] = fit_hmm ();");
cd (here);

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
