function [prior, A, e] = random_model (K, T)
  % A K-state model over T steps from the current state of rand: a prior and
  % transition rows that sum to one, and emission likelihoods in (0, 1).
  prior = rand (1, K); prior = prior / sum (prior);
  A = rand (K, K, T - 1); A = A ./ sum (A, 2);
  e = rand (K, T);
end
