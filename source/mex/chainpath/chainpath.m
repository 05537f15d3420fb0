% CHAINPATH  Most probable state path of a hidden Markov model (Viterbi).
%
%   path = chainpath (prior, transition, emission, K, T)
%   [path, logProbability] = chainpath (prior, transition, emission, K, T)
%   [...] = chainpath (prior, transition, emission, K, T, "lengths", L)
%
%   Finds, for a K-state hidden Markov model over T steps, the sequence of
%   states whose joint probability with the observations is the largest,
%   and the natural log of that probability. With "lengths", the T steps
%   are N sequences side by side, each decoded on its own. The inputs are
%   those of chainsweep, read and checked as it reads and checks them.
%
%   Inputs (only the number of values of prior, transition and emission
%   matters, not their shape; their values are taken in storage order):
%     prior       K initial state weights.
%     transition  K*K*(T-1) values, a K-by-K-by-(T-1) array: transition(i,j,s)
%                 is the weight of moving from state i at step s to state j
%                 at step s+1. With T = 1 it is not read and may be [].
%                 Or, when T > 2, exactly K*K values, a K-by-K matrix: the
%                 same matrix at every step, with the same results to the
%                 bit as repmat (transition, [1 1 T-1]).
%     emission    K*T values, a K-by-T matrix: emission(i,t) is the
%                 likelihood of the observation at step t in state i.
%     K, T        the numbers of states and steps, each read as the host
%                 reads a scalar: the real part of its first element,
%                 truncated toward zero.
%
%   Option, a name and a value after the five inputs; the name in any case,
%   as a char array or (in MATLAB) a string; a later pair overrides an
%   earlier one.
%     "lengths", L   N sequences in one call: L holds N positive whole
%                    numbers (of any real numeric class) that sum to T, and
%                    sequence n is the L(n) steps after those of sequences 1
%                    to n-1, in emission's columns. prior holds K values,
%                    one prior for every sequence, or K*N, column n for
%                    sequence n. transition holds K*K values, one matrix for
%                    every move of every sequence, or K*K*(T-N): each
%                    sequence's own L(n)-1 slices, side by side. No move
%                    crosses from one sequence to the next, and every result
%                    is the same to the bit as one call per sequence.
%
%   Outputs, real double:
%     path            1-by-T: path(t) is the state, 1 to K, of step t on its
%                     sequence's most probable path.
%     logProbability  1-by-N (1-by-1 without "lengths"): the natural log of
%                     each sequence's largest joint probability of a path
%                     and its observations.
%
%   Every product and quotient is rounded to double in a fixed order, so
%   results are the same to the bit on every host and for every thread
%   count. The recursion works with probabilities, each step scaled by its
%   largest value (no logarithm per entry). With A(i,j) for the slice of the
%   move into step t and e(j,t) for emission, for each sequence:
%     step 1     u(j) = prior(j) * e(j,1).
%     step t     for each to-state j, the best from-state i of the products
%                d(i) * A(i,j), taken in increasing i: a later i replaces
%                the best only when its product is larger, so ties go to the
%                lowest state; u(j) = (that product) * e(j,t), and the
%                step's backpointer for j is that i.
%     scale      c(t), the largest u(j), the lowest j among equals; then
%                d(j) = u(j) / c(t), a true division.
%     log        logProbability is +0 plus log (c(t)) of each step, added
%                in step order. The log is the plug-in's own, within about
%                an ulp of the exact value and the same bits on every host.
%     path       the last step's state is the j of its c(T); each earlier
%                state is the backpointer of the state after it.
%   Only K*T backpointers (one byte each with K up to 256, else two) grow
%   with T.
%
%   A sequence without a possible path, one with a step whose every value
%   u(j) is 0 (and every sequence when K = 0), gets NaN in each of its path
%   entries and -Inf as its log-probability. A sequence that reads a NaN, an
%   infinity or a negative value in its prior, its transitions or its
%   emission gets NaN in each path entry and NaN as its log-probability;
%   one whose step's largest value overflows past the largest double gets
%   NaN path entries and +Inf.
%
%   Calls of several sequences run on several threads, each taking whole
%   sequences in turn, as many as the environment variable TILESWEEP_THREADS
%   says (a whole number from 1 to 256, read on every call; 1 means none),
%   or one per core the process may use when it is unset. Ctrl-C ends a
%   long call, with nothing assigned.
%
%   Bad input ends the call with an error whose message starts with
%   "chainpath:" and whose identifier says why, and leaves the inputs and
%   the session intact:
%     chainpath:outputCount  more than two results asked for;
%     chainpath:inputCount   fewer than five inputs;
%     chainpath:option       inputs after the fifth that are not "lengths"
%                            with a value;
%     chainpath:lengths      L empty, not a full, real numeric array,
%                            holding a value that is not a positive whole
%                            number, or summing to anything but T; with L, a
%                            prior of neither K nor K*N values, or a
%                            transition of neither K*K nor K*K*(T-N);
%     chainpath:class        K or T not a number; prior, transition or
%                            emission not a full, real double array;
%     chainpath:range        K or T not finite or beyond the 32-bit integer
%                            range; K < 0; T < 1;
%     chainpath:size         an input of more than 2^31 - 1 values; K*K,
%                            K*T or K*K*(T-1) beyond the 32-bit range;
%     chainpath:valueCount   prior, transition or emission holding fewer
%                            values than K, K*K*(T-1) (unless exactly K*K)
%                            and K*T;
%     chainpath:outOfMemory  no memory for the results or the backpointers.
%
%   Example (two states, two steps; paths [1 1] and [2 2] are equally
%   probable, and the tie goes to the lowest state):
%     [path, lp] = chainpath ([0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5], 2, 2)
%     % path = [1 1], lp = log (0.25)
%
%   Example (posterior decoding beside it, from chainsweep's gamma):
%     [~, ~, ~, ~, gamma] = chainsweep (prior, A, e, K, T);
%     [~, posteriorStates] = max (gamma);
%     viterbiStates = chainpath (prior, A, e, K, T);
%
%   See also chainsweep.

%!demo
%! ## A two-state weather model: days are dry or wet, and each day a rain
%! ## gauge reads low, medium or high. The most probable sequence of days.
%! names = {"dry", "wet"};
%! reading = [1 1 2 3 3 2 3 1 1 2];               # low, medium, high
%! gauge = [0.7 0.2 0.1; 0.1 0.3 0.6];            # P(reading | state)
%! A = [0.8 0.2; 0.3 0.7];
%! T = numel (reading);
%! [path, lp] = chainpath ([0.6 0.4], A, gauge(:, reading), 2, T);
%! printf ("most probable days: %s\n", strjoin (names(path), " "));
%! printf ("log of their probability with the readings: %.6f\n", lp);

%!test
%! ## The two-state, two-step example: a tie at the last step goes to state 1.
%! [path, lp] = chainpath ([0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5], 2, 2);
%! assert (path, [1 1]);
%! assert (lp, log (0.25), 1e-15);

%!test
%! ## Against every one of the K^T paths.
%! K = 3; T = 5;
%! rand ("seed", 7);
%! prior = rand (K, 1); A = rand (K, K, T - 1); e = rand (K, T);
%! best = -Inf;
%! for code = 0:K^T-1
%!   s = mod (floor (code ./ K .^ (0:T-1)), K) + 1;
%!   p = prior(s(1)) * e(s(1), 1);
%!   for t = 2:T
%!     p *= A(s(t-1), s(t), t-1) * e(s(t), t);
%!   end
%!   if (p > best)
%!     best = p; bestPath = s;
%!   end
%! end
%! [path, lp] = chainpath (prior, A, e, K, T);
%! assert (path, bestPath);
%! assert (lp, log (best), 1e-12);

%!test
%! ## A step that no state can be in: no path.
%! [path, lp] = chainpath ([1 1], [1 0 0 1], [1 1 0 0], 2, 2);
%! assert (isnan (path));
%! assert (lp, -Inf);

%!error id=chainpath:outputCount [a, b, c] = chainpath (1, 1, 1, 1, 1)
%!error id=chainpath:option chainpath (1, 1, 1, 1, 1, "xi", "sum")
