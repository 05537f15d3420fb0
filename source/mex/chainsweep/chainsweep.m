% CHAINSWEEP  Scaled forward-backward recursion of a hidden Markov model.
%
%   [alpha, forwardScale, beta, backwardScale, gamma, xi] = ...
%       chainsweep (prior, transition, emission, K, T)
%
%   Runs the forward and the backward pass of a K-state hidden Markov model
%   over T steps, with one transition matrix per step, and returns the
%   per-step and pairwise posteriors. Fewer outputs may be asked for; they
%   are the first ones of the list.
%
%   Inputs (only the number of values of prior, transition and emission
%   matters, not their shape; their values are taken in storage order):
%     prior       K initial state weights.
%     transition  K*K*(T-1) values, a K-by-K-by-(T-1) array: transition(i,j,s)
%                 is the weight of moving from state i at step s to state j
%                 at step s+1. With T = 1 it is not read and may be [].
%     emission    K*T values, a K-by-T matrix: emission(i,t) is the
%                 likelihood of the observation at step t in state i.
%     K, T        the numbers of states and steps, truncated toward zero
%                 (2.9 counts as 2).
%
%   Outputs, all real double:
%     alpha          K-by-T forward messages, each column summing to 1.
%     forwardScale   1-by-T: forwardScale(t) is the sum that column t of the
%                    forward pass was divided by; when prior and every row of
%                    every transition slice sum to 1, sum(log(forwardScale))
%                    is the log-likelihood of the observations.
%     beta           K-by-T backward messages, each column but the last
%                    summing to 1; the last column is all ones.
%     backwardScale  1-by-T: the sums the backward columns were divided by;
%                    backwardScale(T) is 1.
%     gamma          K-by-T: gamma(i,t) is the posterior weight of state i at
%                    step t.
%     xi             K-by-K-by-(T-1): xi(i,j,t) is the posterior weight of
%                    state i at step t together with state j at step t+1.
%
%   Every product, sum and quotient is rounded to double in a fixed order, so
%   results are the same to the bit on every host.
%
%   Zero sums are not errors: a step whose observation is impossible in every
%   state gives NaN in the results that depend on it.
%
%   Bad input ends the call with an error whose message starts with
%   "chainsweep:", and leaves the inputs and the session intact: fewer than
%   five inputs; K or T not a finite number within the 32-bit integer range;
%   K < 0 or T < 1; prior, transition or emission not a full, real double
%   array, or holding fewer values than K, K*K*(T-1) and K*T.
%
%   Example (two states, two steps):
%     [a, c, b, d, g, x] = chainsweep ([0.5 0.5], [0.5 0 0.5 1], ...
%                                      [1 1 1 0.5], 2, 2);
%     g              % [0.6 0.4; 0.4 0.6]
%     sum (log (c))  % -0.4700, the log-likelihood
%     x              % [0.4 0.2; 0 0.4]
%
%   See also tilearray, unitsum.
