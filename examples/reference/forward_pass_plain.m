function [alpha, c] = forward_pass_plain (prior, A, e)
  % The scaled forward pass as an Octave user writes it for one transition
  % matrix at every step: one matrix-vector product per step. A is K-by-K,
  % rows the from-states; e is K-by-T. sum (log (c)) is the log-likelihood.
  % The same results as chainsweep up to rounding.
  [K, T] = size (e);
  alpha = zeros (K, T);
  c = zeros (1, T);
  u = prior(:) .* e(:, 1);
  c(1) = sum (u);
  alpha(:, 1) = u / c(1);
  for t = 2:T
    u = (A' * alpha(:, t-1)) .* e(:, t);
    c(t) = sum (u);
    alpha(:, t) = u / c(t);
  end
end
