function [path, log_probability] = viterbi_mfile (prior, A, e, K, T)
  % The most probable path as an Octave user would write it: log space, one
  % matrix for every move, one step at a time with max (d + log (A), [], 1),
  % the backpointers kept, the path read back from the last step.
  log_A = log (A);
  from = zeros (K, T, "uint16");
  d = log (prior(:)) + log (e(:, 1));
  for t = 2:T
    [best, from(:, t)] = max (d + log_A, [], 1);
    d = best(:) + log (e(:, t));
  end
  [log_probability, state] = max (d);
  path = zeros (1, T);
  path(T) = state;
  for t = T:-1:2
    state = from(state, t);
    path(t - 1) = state;
  end
end
