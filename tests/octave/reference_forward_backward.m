function [alpha, c, beta, d, gamma, xi] = reference_forward_backward (prior, A, e, K, T)
  % The forward-backward recursion from its formulas, every sum in the stated
  % order by explicit loops: an oracle for chainsweep, bit for bit.
  A = reshape (A(1:K*K*(T-1)), K, K, T-1);
  e = reshape (e(1:K*T), K, T);
  alpha = zeros (K, T); beta = zeros (K, T); gamma = zeros (K, T);
  c = zeros (1, T); d = zeros (1, T); xi = zeros (K, K, T-1);
  for t = 1:T
    u = zeros (K, 1);
    for j = 1:K
      if (t == 1)
        u(j) = prior(j) * e(j, 1);
      else
        total = 0;
        for i = 1:K
          total = total + A(i, j, t-1) * alpha(i, t-1);
        end
        u(j) = total * e(j, t);
      end
    end
    c(t) = add_in_order (u);
    alpha(:, t) = u / c(t);
  end
  d(T) = 1;
  beta(:, T) = 1;
  for t = T-1:-1:1
    v = zeros (K, 1);
    for i = 1:K
      total = 0;
      for j = 1:K
        total = total + A(i, j, t) * (beta(j, t+1) * e(j, t+1));
      end
      v(i) = total;
    end
    d(t) = add_in_order (v);
    beta(:, t) = v / d(t);
  end
  for t = 1:T
    g = alpha(:, t) .* beta(:, t);
    gamma(:, t) = g / add_in_order (g);
  end
  for t = 1:T-1
    p = zeros (K, K);
    s = 0;
    for i = 1:K
      for j = 1:K
        p(i, j) = ((alpha(i, t) * A(i, j, t)) * e(j, t+1)) * beta(j, t+1);
        s = s + p(i, j);
      end
    end
    xi(:, :, t) = p / s;
  end
end

function s = add_in_order (x)
  s = 0;
  for k = 1:numel (x)
    s = s + x(k);
  end
end
