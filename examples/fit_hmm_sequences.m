% [fitted, truth, log_likelihoods, times] = fit_hmm_sequences (N, seed, span)
% Fits one hidden Markov model with Gaussian observations by Baum-Welch (EM)
% to N sequences of different lengths (default N = 200, seed 1, lengths
% drawn between span = [20 400] steps), simulated from known parameters as
% trials or recordings would be: each sequence starts afresh from the prior,
% and no transition crosses from one to the next. Each E-step is one
% chainsweep call over all of them ("lengths"), with one transition matrix
% and xi summed over every step of every sequence. Prints each iteration's
% total log-likelihood, which EM never lets decrease (checked, as in
% fit_hmm), the fitted parameters beside the true ones, the time of the fit
% and that of one E-step in one call against a loop of one call per
% sequence with its xi summed in m-code. times holds, in seconds, the one
% call, the loop and the fit's iterations on average. In Octave, with the
% plug-ins on the path:
%   run examples/fit_hmm_sequences.m
function [fitted, truth, log_likelihoods, times] = fit_hmm_sequences (N = 200, seed = 1, span = [20 400])
  truth.transition = [0.90 0.07 0.03
                      0.05 0.90 0.05
                      0.04 0.06 0.90];
  truth.prior = [0.5 0.3 0.2];
  truth.means = [-2 0 3];
  truth.sigmas = [0.6 0.5 0.8];
  K = numel (truth.means);
  rand ("state", seed);
  randn ("state", seed);
  lengths = randi (span, 1, N);
  x = cell (1, N);
  for n = 1:N
    x{n} = simulate_hmm (truth, lengths(n));
  end
  x = [x{:}];
  T = numel (x);

  sorted = sort (x);
  fitted.prior = ones (1, K) / K;
  fitted.transition = 0.8 * eye (K) + 0.2 / K;
  fitted.means = sorted(max (1, round (T * ((1:K) - 0.5) / K)));
  fitted.sigmas = repmat (std (x), 1, K);

  printf ("%d sequences of %d to %d steps, %d in all\n", N, min (lengths), max (lengths), T);
  log_likelihoods = [];
  fitting = 0;
  for iteration = 1:200
    begun = tic ();
    [fitted, log_likelihood] = baum_welch_step (fitted, x, "sum", lengths);
    fitting += toc (begun);
    log_likelihoods(end + 1) = log_likelihood;
    printf ("iteration %3d: total log-likelihood %.8f\n", iteration, log_likelihood);
    if (! isfinite (log_likelihood))
      error ("fit_hmm_sequences:notFinite", "fit_hmm_sequences: the log-likelihood is %g at iteration %d", ...
             log_likelihood, iteration);
    end
    if (iteration > 1)
      gain = log_likelihoods(end) - log_likelihoods(end - 1);
      if (gain < -1e3 * eps * abs (log_likelihood))
        error ("fit_hmm_sequences:decreased", "fit_hmm_sequences: the log-likelihood decreased by %g at iteration %d", ...
               -gain, iteration);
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

  % One E-step of the fitted model: one call over every sequence, and the
  % loop a user would write without "lengths".
  emission = normal_emission (fitted, x);
  ends = cumsum (lengths);
  starts = ends - lengths + 1;
  one_call = @() nthargout (6, @chainsweep, fitted.prior, fitted.transition, emission, K, T, ...
                            "xi", "sum", "lengths", lengths);
  iterations = numel (log_likelihoods);
  times = [best_time(one_call), best_time(@() loop_of_calls (fitted, emission, K, starts, ends)), fitting / iterations];
  printf ("\nthe fit: %d iterations in %.3f s, %.2f ms an iteration (the emission, one call, the M-step)\n", ...
          iterations, fitting, 1e3 * times(3));
  printf ("one E-step over the %d sequences: one call %.2f ms, a loop of one call per sequence %.2f ms (%.1fx)\n", ...
          N, 1e3 * times(1), 1e3 * times(2), times(2) / times(1));
end

function total = loop_of_calls (model, emission, K, starts, ends)
  total = zeros (K, K);
  for n = 1:numel (starts)
    xi = nthargout (6, @chainsweep, model.prior, model.transition, emission(:, starts(n):ends(n)), K, ...
                    ends(n) - starts(n) + 1, "xi", "sum");
    total += xi;
  end
end
