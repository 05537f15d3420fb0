function [alpha, c, beta, d, gamma, xi] = forward_backward_plain (prior, A, e)
  % The scaled forward-backward recursion as an Octave user writes it: one
  % matrix-vector product per step. A is K-by-K-by-(T-1), rows the from-states;
  % e is K-by-T. The same results as chainsweep up to rounding, not to the
  % bit: the demo and the benchmarks compare chainsweep against it. Asked for
  % two results or fewer (the log-likelihood is sum (log (c))), it runs the
  % forward pass alone, as chainsweep does.
  [K, T] = size (e);
  alpha = zeros (K, T); beta = zeros (K, T);
  c = zeros (1, T); d = zeros (1, T);
  u = prior(:) .* e(:, 1);
  c(1) = sum (u);
  alpha(:, 1) = u / c(1);
  for t = 2:T
    u = (A(:, :, t-1)' * alpha(:, t-1)) .* e(:, t);
    c(t) = sum (u);
    alpha(:, t) = u / c(t);
  end
  if (nargout <= 2)
    return;
  end
  beta(:, T) = 1;
  d(T) = 1;
  for t = T-1:-1:1
    v = A(:, :, t) * (beta(:, t+1) .* e(:, t+1));
    d(t) = sum (v);
    beta(:, t) = v / d(t);
  end
  gamma = alpha .* beta;
  gamma = gamma ./ sum (gamma, 1);
  xi = zeros (K, K, T - 1);
  for t = 1:T-1
    p = (alpha(:, t) .* A(:, :, t)) .* (e(:, t+1) .* beta(:, t+1))';
    xi(:, :, t) = p / sum (p(:));
  end
end
