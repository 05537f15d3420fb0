% [alpha, c, beta, d, gamma, xi] = forward_backward_mfile (prior, A, e, K, T)
% The scaled forward-backward recursion as an Octave user writes it: one
% matrix-vector product per step. The benchmarks' alternative to chainsweep;
% it agrees with chainsweep to within rounding, not to the bit.
function [alpha, c, beta, d, gamma, xi] = forward_backward_mfile (prior, A, e, K, T)
  A = reshape (A, K, K, T - 1);
  alpha = zeros (K, T); c = zeros (1, T);
  beta = ones (K, T); d = ones (1, T);
  u = prior(:) .* e(:, 1);
  c(1) = sum (u);
  alpha(:, 1) = u / c(1);
  for t = 2:T
    u = (A(:, :, t - 1).' * alpha(:, t - 1)) .* e(:, t);
    c(t) = sum (u);
    alpha(:, t) = u / c(t);
  end
  for t = T - 1:-1:1
    v = A(:, :, t) * (beta(:, t + 1) .* e(:, t + 1));
    d(t) = sum (v);
    beta(:, t) = v / d(t);
  end
  gamma = alpha .* beta;
  gamma = gamma ./ sum (gamma, 1);
  xi = zeros (K, K, T - 1);
  for t = 1:T - 1
    p = alpha(:, t) .* A(:, :, t) .* (e(:, t + 1) .* beta(:, t + 1)).';
    xi(:, :, t) = p / sum (p(:));
  end
end
