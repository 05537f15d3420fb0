function [path, logProbability] = reference_viterbi (prior, A, e, K, T)
  % The scaled Viterbi recursion from its formulas, by explicit loops: an
  % oracle for chainpath over one sequence, bit for bit. A holds a slice for
  % each move (repeat one matrix before). Each step's best from-state is
  % taken in increasing order, a later one only when its product is larger;
  % each step is divided by its largest value, the lowest state among
  % equals; the log-probability adds the logs of those values in step order,
  % with the log written out as chainpath's help states it.
  path = NaN (1, T);
  if (K == 0)
    logProbability = -Inf;
    return;
  end
  A = reshape (A(1:K*K*(T-1)), K, K, T-1);
  e = reshape (e(1:K*T), K, T);
  weights = @(v) all (v(:) >= 0 & v(:) <= realmax);
  if (! (weights (prior(1:K)) && weights (A) && weights (e)))
    logProbability = NaN;
    return;
  end
  from = zeros (K, T);
  d = zeros (K, 1);
  for j = 1:K
    d(j) = prior(j) * e(j, 1);
  end
  logProbability = 0;
  for t = 1:T
    if (t > 1)
      u = zeros (K, 1);
      for j = 1:K
        best = d(1) * A(1, j, t-1);
        at = 1;
        for i = 2:K
          product = d(i) * A(i, j, t-1);
          if (product > best)
            best = product;
            at = i;
          end
        end
        u(j) = best * e(j, t);
        from(j, t) = at;
      end
      d = u;
    end
    scale = d(1); top = 1;
    for j = 2:K
      if (d(j) > scale)
        scale = d(j); top = j;
      end
    end
    if (scale == 0)
      logProbability = -Inf;
      return;
    elseif (scale > realmax)
      logProbability = Inf;
      return;
    end
    d = d / scale;
    logProbability = logProbability + written_log (scale);
  end
  path(T) = top;
  for t = T:-1:2
    path(t-1) = from(path(t), t);
  end
end

function y = written_log (x)
  % log (x) = k log (2) + log (m), m in [sqrt(1/2), sqrt(2)): with f = m - 1
  % and s = f / (2 + f), log (m) = f - (f^2/2 - s (f^2/2 + R)), R the series
  % of 2 atanh (s) past its first term; ln 2 in two parts.
  [m, k] = log2 (x);
  m = 2 * m; k = k - 1;
  if (m > hex2num ("3ff6a09e667f3bcd"))
    m = m * 0.5; k = k + 1;
  end
  f = m - 1;
  s = f / (2 + f);
  z = s * s;
  r = 2 / 23;
  for n = 10:-1:1
    r = 2 / (2 * n + 1) + z * r;
  end
  r = z * r;
  half_square = 0.5 * f * f;
  y = k * hex2num ("3fe62e42fefa0000") - ((half_square - (s * (half_square + r) + k * hex2num ("3d7cf79abc9e3b3a"))) - f);
end
