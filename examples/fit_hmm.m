% [fitted, truth, log_likelihoods] = fit_hmm (T, seed)
% Fits a hidden Markov model with Gaussian observations by Baum-Welch (EM) to
% T observations simulated from known parameters (default T = 3000, seed 1),
% with chainsweep as the E-step (baum_welch_step): one transition matrix for
% every step, and xi summed over the steps, which is all the M-step needs.
% Prints the log-likelihood of each iteration, which EM never lets decrease
% (checked), and the fitted parameters beside the true ones. In Octave, with
% the plug-ins on the path:  run examples/fit_hmm.m
function [fitted, truth, log_likelihoods] = fit_hmm (T = 3000, seed = 1)
  truth.transition = [0.90 0.07 0.03     % rows: this step's state; columns: the next
                      0.05 0.90 0.05
                      0.04 0.06 0.90];
  truth.prior = [0.5 0.3 0.2];
  truth.means = [-2 0 3];
  truth.sigmas = [0.6 0.5 0.8];
  K = numel (truth.means);
  x = simulate (truth, T, seed);

  % A start that knows nothing of the truth but the number of states: means
  % spread over the data, one spread for all, sticky transitions.
  sorted = sort (x);
  fitted.prior = ones (1, K) / K;
  fitted.transition = 0.8 * eye (K) + 0.2 / K;
  fitted.means = sorted(round (T * ((1:K) - 0.5) / K));
  fitted.sigmas = repmat (std (x), 1, K);

  log_likelihoods = [];
  for iteration = 1:200
    [fitted, log_likelihood] = baum_welch_step (fitted, x);
    log_likelihoods(end + 1) = log_likelihood;
    printf ("iteration %3d: log-likelihood %.8f\n", iteration, log_likelihood);
    if (iteration > 1)
      gain = log_likelihoods(end) - log_likelihoods(end - 1);
      if (gain < 0)
        error ("fit_hmm: the log-likelihood decreased by %g at iteration %d", -gain, iteration);
      end
      if (gain < 1e-7)
        break;
      end
    end
  end

  printf ("\n              %-28s %s\n", "fitted", "true");
  printf ("means         %-28s %s\n", mat2str (fitted.means, 3), mat2str (truth.means, 3));
  printf ("sigmas        %-28s %s\n", mat2str (fitted.sigmas, 3), mat2str (truth.sigmas, 3));
  for i = 1:K
    printf ("transition %d  %-28s %s\n", i, mat2str (fitted.transition(i, :), 3), mat2str (truth.transition(i, :), 3));
  end
end

% One path of states drawn from the model, and an observation at each step.
function x = simulate (model, T, seed)
  rand ("state", seed);
  randn ("state", seed);
  state = zeros (1, T);
  state(1) = find (rand () < cumsum (model.prior), 1);
  for t = 2:T
    state(t) = find (rand () < cumsum (model.transition(state(t - 1), :)), 1);
  end
  x = model.means(state) + model.sigmas(state) .* randn (1, T);
end
