% [model, log_likelihood] = baum_welch_step (model, x, xi_form, lengths)
% One Baum-Welch (EM) iteration for a hidden Markov model whose state i
% emits a normal observation of mean model.means(i) and standard deviation
% model.sigmas(i), on the observations x (a row): the E-step by chainsweep,
% then the M-step, which gives the next model. log_likelihood is that of
% the model given. model also holds prior (a row) and transition (K-by-K,
% rows the from-states), one matrix for every step.
%
% lengths (default numel (x)) splits x into sequences, side by side, fitted
% with one model: chainsweep runs them all in one call ("lengths"), the
% prior is fitted to each sequence's first step, and log_likelihood is the
% total over the sequences.
%
% xi_form "sum" (the default) passes chainsweep the one matrix and asks for
% xi summed over the steps, all the M-step needs. "steps" is how it was done
% before chainsweep took either: the matrix repeated for each step, xi for
% each step and sum (xi, 3). "loop" is the way without "lengths": one call
% per sequence, each call's xi for each step carried on one running sum,
% sequence after sequence. All three give the same bits. (A loop that adds
% up each call's "xi", "sum" differs in the last bits: it adds each
% sequence's own total, where one call adds every step to one sum.)
%
% The M-step keeps every spread at or above a thousandth of the spread of
% x: a state that settles on a single observation would otherwise shrink
% its spread toward zero and its likelihood toward infinity. With a fixed
% floor the step is still the best model within the floor, so the
% log-likelihood still never decreases. A state that no step expects to
% leave (most probable only at a sequence's last step, say) keeps its
% transition row, and one with no weight at all its mean and spread: any
% value is then as good, and 0/0 would be NaN.
function [model, log_likelihood] = baum_welch_step (model, x, xi_form = "sum", lengths = numel (x))
  K = numel (model.means);
  T = numel (x);
  N = numel (lengths);
  emission = normal_emission (model, x);
  if (strcmp (xi_form, "sum"))
    [~, scale, ~, ~, gamma, xi_sum] = chainsweep (model.prior, model.transition, emission, K, T, ...
                                                  "xi", "sum", "lengths", lengths);
  elseif (strcmp (xi_form, "loop"))
    [scale, gamma, xi_sum] = sweep_each_sequence (model, emission, lengths);
  else
    [~, scale, ~, ~, gamma, xi] = chainsweep (model.prior, repmat (model.transition, [1 1 T - N]), emission, ...
                                              K, T, "lengths", lengths);
    xi_sum = sum (xi, 3);
  end
  log_likelihood = sum (log (scale));
  starts = cumsum (lengths(:)') - lengths(:)' + 1;
  given = model;
  model.prior = sum (gamma(:, starts), 2)' / N;
  moves = sum (xi_sum, 2);
  model.transition = xi_sum ./ moves;
  model.transition(moves == 0, :) = given.transition(moves == 0, :);
  weight = sum (gamma, 2)';
  model.means = (gamma * x')' ./ weight;
  model.sigmas = sqrt (sum (gamma .* (x - model.means') .^ 2, 2)' ./ weight);
  model.sigmas = max (model.sigmas, 1e-3 * std (x));
  model.means(weight == 0) = given.means(weight == 0);
  model.sigmas(weight == 0) = given.sigmas(weight == 0);
end

% The E-step as one chainsweep call per sequence.
function [scale, gamma, xi_sum] = sweep_each_sequence (model, emission, lengths)
  K = numel (model.means);
  scale = zeros (1, columns (emission));
  gamma = zeros (K, columns (emission));
  xi_sum = zeros (K, K);
  last = 0;
  for n = 1:numel (lengths)
    steps = last + (1:lengths(n));
    [~, scale(steps), ~, ~, gamma(:, steps), xi] = chainsweep (model.prior, model.transition, emission(:, steps), ...
                                                                K, lengths(n));
    % sum over the third dimension adds in order from +0: xi_sum, then each step.
    xi_sum = sum (cat (3, xi_sum, xi), 3);
    last += lengths(n);
  end
end
