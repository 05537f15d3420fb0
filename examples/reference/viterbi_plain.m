function [path, log_probability] = viterbi_plain (prior, transition, emission)
  % The most probable state path as plain m-code: log space, one step at a
  % time, the best predecessor of every state by max (d + log (A), [], 1)
  % (the first of equals), then the path read back through the pointers.
  % transition is K-by-K (every step) or K-by-K-by-(T-1); its logs are
  % taken once.
  [K, T] = size (emission);
  from = zeros (K, T);
  log_transition = log (transition);
  d = log (prior(:)) + log (emission(:, 1));
  for t = 2:T
    log_A = log_transition(:, :, min (t - 1, size (transition, 3)));
    [best, from(:, t)] = max (d + log_A, [], 1);
    d = best(:) + log (emission(:, t));
  end
  [log_probability, state] = max (d);
  path = zeros (1, T);
  path(T) = state;
  for t = T:-1:2
    state = from(state, t);
    path(t - 1) = state;
  end
end
