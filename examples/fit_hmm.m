% [fitted, truth, log_likelihoods] = fit_hmm (T, seed, x)
% Fits a hidden Markov model with Gaussian observations by Baum-Welch (EM) to
% T observations simulated from known parameters (default T = 3000, seed 1),
% or to the observations x when they are given (a row or a column; T is
% then numel (x)),
% with chainsweep as the E-step (baum_welch_step): one transition matrix for
% every step, and xi summed over the steps, which is all the M-step needs.
% Prints the log-likelihood of each iteration, which EM never lets decrease
% (checked: a fall within rounding counts as convergence, and a NaN or
% infinite log-likelihood ends the fit saying why), and the fitted parameters
% beside the true ones; the M-step keeps each spread above a floor. Fewer
% observations than states still fit (states then start on the same
% value); observations that are all equal, one alone among them, have no
% spread to fit, and the fit ends saying so. In Octave, with the plug-ins
% on the path:  run examples/fit_hmm.m
function [fitted, truth, log_likelihoods] = fit_hmm (T = 3000, seed = 1, x = [])
  truth.transition = [0.90 0.07 0.03     % rows: this step's state; columns: the next
                      0.05 0.90 0.05
                      0.04 0.06 0.90];
  truth.prior = [0.5 0.3 0.2];
  truth.means = [-2 0 3];
  truth.sigmas = [0.6 0.5 0.8];
  K = numel (truth.means);
  if (isempty (x))
    rand ("state", seed);
    randn ("state", seed);
    x = simulate_hmm (truth, T);
  elseif (! (isvector (x) && isreal (x) && all (isfinite (x))))
    error ("fit_hmm:observations", "fit_hmm: x must be a vector of finite real numbers");
  end
  x = double (x(:)');
  T = numel (x);

  % A start that knows nothing of the truth but the number of states: means
  % spread over the data (with fewer observations than states, some on the
  % same one), one spread for all, sticky transitions.
  sorted = sort (x);
  fitted.prior = ones (1, K) / K;
  fitted.transition = 0.8 * eye (K) + 0.2 / K;
  fitted.means = sorted(max (1, round (T * ((1:K) - 0.5) / K)));
  fitted.sigmas = repmat (std (x), 1, K);

  log_likelihoods = [];
  for iteration = 1:200
    given = fitted;
    [fitted, log_likelihood] = baum_welch_step (given, x);
    log_likelihoods(end + 1) = log_likelihood;
    printf ("iteration %3d: log-likelihood %.8f\n", iteration, log_likelihood);
    check_likelihood (log_likelihood, iteration, given, x);
    if (iteration > 1 && converged (log_likelihoods, iteration))
      break;
    end
  end

  printf ("\n              %-28s %s\n", "fitted", "true");
  printf ("means         %-28s %s\n", mat2str (fitted.means, 3), mat2str (truth.means, 3));
  printf ("sigmas        %-28s %s\n", mat2str (fitted.sigmas, 3), mat2str (truth.sigmas, 3));
  for i = 1:K
    printf ("transition %d  %-28s %s\n", i, mat2str (fitted.transition(i, :), 3), mat2str (truth.transition(i, :), 3));
  end
end

% EM stops where the gain falls below 1e-7. The log-likelihood is a sum of T
% logs, rounded at each term: a fall within that rounding is convergence,
% and only a larger one is an error.
function done = converged (log_likelihoods, iteration)
  gain = log_likelihoods(end) - log_likelihoods(end - 1);
  rounding = 1e3 * eps * abs (log_likelihoods(end));
  if (gain < -rounding)
    error ("fit_hmm:decreased", "fit_hmm: the log-likelihood decreased by %g at iteration %d", -gain, iteration);
  end
  done = gain < 1e-7;
end

% A log-likelihood that is NaN or infinite ends the fit, naming the part of
% the model that failed: the prior, a transition row, the means or the
% spreads when one is not a number (a spread of zero among them: all the
% observations equal), or else the observation that no state can explain
% (every likelihood rounds to zero).
function check_likelihood (log_likelihood, iteration, model, x)
  if (isfinite (log_likelihood))
    return;
  end
  z = (x - model.means') ./ model.sigmas';
  row = find (! all (isfinite (model.transition) & model.transition >= 0, 2), 1);
  unexplained = find (all (exp (-0.5 * z .^ 2) == 0, 1), 1);
  if (! all (isfinite (model.prior) & model.prior >= 0))
    why = sprintf ("the prior %s is not a distribution", mat2str (model.prior, 3));
  elseif (! isempty (row))
    why = sprintf ("transition row %d, %s, is not a distribution", row, mat2str (model.transition(row, :), 3));
  elseif (! all (isfinite (model.means)))
    why = sprintf ("the means %s are not finite", mat2str (model.means, 3));
  elseif (any (! (model.sigmas > 0 & model.sigmas < Inf)))
    why = sprintf ("the spreads %s have collapsed or are not finite", mat2str (model.sigmas, 3));
    if (numel (x) == 1)
      why = sprintf ("%s: a single observation has no spread to fit", why);
    elseif (all (x == x(1)))
      why = sprintf ("%s: the %d observations are all %g, with no spread to fit", why, numel (x), x(1));
    end
  elseif (! isempty (unexplained))
    why = sprintf ("observation %d lies where no state (means %s, spreads %s) gives it any likelihood", ...
                   unexplained, mat2str (model.means, 3), mat2str (model.sigmas, 3));
  else
    why = sprintf ("the model (means %s, spreads %s) gives the observations no finite likelihood", ...
                   mat2str (model.means, 3), mat2str (model.sigmas, 3));
  end
  error ("fit_hmm:notFinite", "fit_hmm: the log-likelihood is %g at iteration %d: %s", log_likelihood, iteration, why);
end
