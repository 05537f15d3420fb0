% CHAINSWEEP  Scaled forward-backward recursion of a hidden Markov model.
%
%   [alpha, forwardScale, beta, backwardScale, gamma, xi] = ...
%       chainsweep (prior, transition, emission, K, T)
%   [...] = chainsweep (prior, transition, emission, K, T, "xi", "sum")
%   [...] = chainsweep (prior, transition, emission, K, T, "lengths", L)
%   [...] = chainsweep (prior, transition, emission, K, T, "xi", "sum", "lengths", L)
%
%   Runs the forward and the backward pass of a K-state hidden Markov model
%   over T steps, with one transition matrix per step or one for every step,
%   and returns the per-step and pairwise posteriors. Fewer outputs may be
%   asked for; they are the first ones of the list. With "lengths", the T
%   steps are N sequences side by side, each run on its own.
%
%   Inputs (only the number of values of prior, transition and emission
%   matters, not their shape; their values are taken in storage order):
%     prior       K initial state weights.
%     transition  K*K*(T-1) values, a K-by-K-by-(T-1) array: transition(i,j,s)
%                 is the weight of moving from state i at step s to state j
%                 at step s+1. With T = 1 it is not read and may be [].
%                 Or, when T > 2, exactly K*K values, a K-by-K matrix: the
%                 same matrix at every step. The results are the same to the
%                 bit as with repmat (transition, [1 1 T-1]), and no array of
%                 that size is made.
%     emission    K*T values, a K-by-T matrix: emission(i,t) is the
%                 likelihood of the observation at step t in state i.
%     K, T        the numbers of states and steps, each read as the host
%                 reads a scalar: the real part of its first element,
%                 truncated toward zero. So 2.9 counts as 2, and so do
%                 complex (2, Inf) and [2 NaN].
%
%   Options, each a name and a value after the five inputs, in any order;
%   names and text values in any case, as char arrays or (in MATLAB) strings
%   such as "xi", which are read as char makes them. A later pair overrides
%   an earlier one.
%     "xi", "steps"  xi for each step, K-by-K-by-(T-1); the default.
%     "xi", "sum"    xi summed over the steps, K-by-K: the same to the bit
%                    as sum (xi, 3) of xi for each step, made without it.
%                    This is what a fit needs (Baum-Welch); the other
%                    outputs do not change.
%     "lengths", L   N sequences in one call: L holds N positive whole
%                    numbers (of any real numeric class) that sum to T, and
%                    sequence n is the L(n) steps after those of sequences 1
%                    to n-1, in emission's columns. prior holds K values,
%                    one prior for every sequence, or K*N, column n for
%                    sequence n. transition holds K*K values, one matrix for
%                    every move of every sequence, or K*K*(T-N): each
%                    sequence's own L(n)-1 slices, side by side in the order
%                    of the sequences. No move crosses from one sequence to
%                    the next.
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
%                    With "xi", "sum", K-by-K: entry (i,j) is +0 plus
%                    xi(i,j,t) of every step t, added in increasing t.
%
%   With "lengths", alpha, beta and gamma are K-by-T and forwardScale and
%   backwardScale 1-by-T, sequence n in the columns where its emission
%   columns are; xi is K-by-K-by-(T-N), each sequence's L(n)-1 steps side by
%   side (a sequence of one step adds none); with "xi", "sum" it is K-by-K,
%   +0 plus every step's xi of every sequence, in the order of the
%   sequences and within each in step order: sum (xi, 3) of the steps form.
%   Every result is the same to the bit as one call per sequence, with its
%   own prior, transition and emission, the results put side by side. Each
%   sequence's log-likelihood is the sum of the logs of its forwardScale
%   columns: sum (log (forwardScale(first:last))) for the steps first to
%   last of that sequence.
%
%   Every product, sum and quotient is rounded to double in a fixed order, so
%   results are the same to the bit on every host and for every thread count.
%   Every sum starts from +0 and adds its terms one at a time in the order
%   given; no multiply-add is fused. With a(i,t) for alpha, b(i,t) for beta,
%   A(i,j) for the slice of the move from step t to t+1 and e(j,t) for
%   emission:
%     forward    u(j) = prior(j) * e(j,1) at step 1; after it,
%                u(j) = (sum over i = 1..K of A(i,j) * a(i,t)) * e(j,t+1),
%                i increasing; forwardScale(t) = u(1) + ... + u(K), and
%                a(j,t) = u(j) / forwardScale(t).
%     backward   v(i) = sum over j = 1..K of A(i,j) * (b(j,t+1) * e(j,t+1)),
%                j increasing; backwardScale(t) = v(1) + ... + v(K), and
%                b(i,t) = v(i) / backwardScale(t).
%     gamma      g(i) = a(i,t) * b(i,t); gamma(i,t) = g(i) / (g(1) + ... + g(K)).
%     xi         p(i,j) = ((a(i,t) * A(i,j)) * e(j,t+1)) * b(j,t+1), and
%                xi(i,j,t) = p(i,j) / s, where s adds the p(i,j) in row
%                order: i increasing, and within each i, j increasing
%                (j fastest), p(1,1), p(1,2), ..., p(1,K), p(2,1), ...
%     xi summed  +0 plus xi(i,j,t) for each step t in increasing order.
%
%   Large calls run on several threads, as many as the environment variable
%   TILESWEEP_THREADS says (a whole number from 1 to 256, read on every
%   call; 1 means none), or one per core the process may use when it is
%   unset or holds anything else. A team never holds more than 64 threads,
%   nor more than the cores the process may use (its affinity mask and, on
%   Linux, its CPU quota). Besides the outputs, a call takes the same working
%   memory whatever the thread count: 2*K^2 + 4*K doubles with xi for each
%   step, about 4*K + T + 32*K with "xi", "sum", 4*K or less for fewer
%   outputs; for a call large enough to share, at most a sixteenth of the
%   outputs' size (or 4 MiB) more, for the threads' own columns; with one
%   matrix for every step, K^2 doubles more for a copy of it by rows, where
%   that fits in the same share. So a call that fits in memory on one thread
%   fits on any number, but for the workers' stacks: about 100 kB each,
%   which a worker kept between calls holds until it has been idle 5 s.
%
%   Zero sums are not errors: a step whose observation is impossible in every
%   state gives NaN in the results that depend on it.
%
%   Bad input ends the call with an error whose message starts with
%   "chainsweep:" and whose identifier says why, and leaves the inputs and
%   the session intact:
%     chainsweep:outputCount more than six results asked for;
%     chainsweep:inputCount  fewer than five inputs;
%     chainsweep:option      inputs after the fifth that are not "xi" with
%                            "sum" or "steps", or "lengths" with a value: a
%                            name or value that is not text, an unknown
%                            name or value, a name with no value;
%     chainsweep:lengths     L empty, not a full, real numeric array,
%                            holding a value that is not a positive whole
%                            number (0, -1, 2.5, NaN, Inf), or summing to
%                            anything but T; with L, a prior of neither K nor
%                            K*N values, or a transition of neither K*K nor
%                            K*K*(T-N);
%     chainsweep:class       K or T not a number (empty, sparse, or not
%                            numeric or logical); prior, transition or
%                            emission not a full, real double array;
%     chainsweep:range       K or T not finite or beyond the 32-bit integer
%                            range; K < 0; T < 1;
%     chainsweep:size        an input of more than 2^31 - 1 values, which the
%                            32-bit interface cannot count (refused before
%                            its values are read); K*K, K*T or K*K*(T-1)
%                            beyond the 32-bit range (K*K*(T-1), or K*K*(T-N)
%                            with "lengths", with one matrix for every step,
%                            only when xi is asked for step by step);
%     chainsweep:valueCount  prior, transition or emission holding fewer
%                            values than K, K*K*(T-1) (unless exactly K*K)
%                            and K*T.
%
%   Example (two states, two steps):
%     [a, c, b, d, g, x] = chainsweep ([0.5 0.5], [0.5 0 0.5 1], ...
%                                      [1 1 1 0.5], 2, 2);
%     g              % [0.6 0.4; 0.4 0.6]
%     sum (log (c))  % -0.4700, the log-likelihood
%     x              % [0.4 0.2; 0 0.4]
%
%   Example (an EM step of a fit: one matrix A for every step, xi summed):
%     [~, c, ~, ~, g, x] = chainsweep (prior, A, e, K, T, "xi", "sum");
%     A = x ./ sum (x, 2);   % the next transition matrix
%
%   Example (the same over sequences of 120, 80 and 300 steps, T = 500):
%     [~, c, ~, ~, g, x] = chainsweep (prior, A, e, K, T, "xi", "sum", ...
%                                      "lengths", [120 80 300]);
%     sum (log (c(121:200)))  % the second sequence's log-likelihood
%
%   See also tilearray, unitsum.

%!demo
%! ## A two-state weather model: days are dry or wet, and each day a rain gauge
%! ## reads low, medium or high. Wet spells grow likelier as the season turns,
%! ## so every day has its own transition matrix.
%! names = {"dry", "wet"};
%! reading = [1 1 2 3 3 2 3 1 1 2];               # low, medium, high
%! gauge = [0.7 0.2 0.1; 0.1 0.3 0.6];            # P(reading | state)
%! T = numel (reading);
%! transition = zeros (2, 2, T - 1);
%! for s = 1:T-1
%!   wet = 0.2 + 0.3 * s / T;                     # chance that a dry day turns wet
%!   transition(:, :, s) = [1-wet, wet; 0.3, 0.7];
%! end
%! [~, c, ~, ~, gamma] = chainsweep ([0.6 0.4], transition, gauge(:, reading), 2, T);
%! printf ("log-likelihood of the readings: %.6f\n", sum (log (c)));
%! [~, state] = max (gamma);
%! printf ("most probable state each day:   %s\n", strjoin (names(state), " "));

%!shared prior, transition, emission
%! prior = [0.5 0.5];
%! transition = [0.5 0 0.5 1];
%! emission = [1 1 1 0.5];

%!test
%! ## The two-state, two-step example: each message column and posterior by hand.
%! [a, c, b, d, g, x] = chainsweep (prior, transition, emission, 2, 2);
%! assert (a, [0.5 0.4; 0.5 0.6], 1e-15);
%! assert (c, [1 0.625], 1e-15);
%! assert (b, [0.6 1; 0.4 1], 1e-15);
%! assert (d, [1.25 1], 1e-15);
%! assert (g, [0.6 0.4; 0.4 0.6], 1e-15);
%! assert (x, [0.4 0.2; 0 0.4], 1e-15);

%!test
%! ## Likelihood and posteriors against a sum over every one of the K^T paths.
%! K = 3; T = 4;
%! p = [0.2 0.5 0.3];
%! A = reshape (mod ((1:K*K*(T-1)) * 7, 11) + 1, K, K, T - 1);
%! A ./= sum (A, 2);
%! e = reshape (mod ((1:K*T) * 5, 13) + 1, K, T) / 13;
%! paths = dec2base (0:K^T-1, K) - "0" + 1;     # one path per row
%! weight = p(paths(:, 1))' .* e(paths(:, 1), 1);
%! for t = 2:T
%!   step = sub2ind (size (A), paths(:, t-1), paths(:, t), repmat (t - 1, rows (paths), 1));
%!   weight .*= A(step) .* e(sub2ind ([K T], paths(:, t), repmat (t, rows (paths), 1)));
%! end
%! [~, c, ~, ~, g, x] = chainsweep (p, A, e, K, T);
%! assert (sum (log (c)), log (sum (weight)), 1e-13);
%! for t = 1:T
%!   for i = 1:K
%!     assert (g(i, t), sum (weight(paths(:, t) == i)) / sum (weight), 1e-13);
%!     for j = 1:K * (t < T)
%!       both = paths(:, t) == i & paths(:, t+1) == j;
%!       assert (x(i, j, t), sum (weight(both)) / sum (weight), 1e-13);
%!     end
%!   end
%! end

%!test
%! ## K and T: the real part of the first element, truncated toward zero.
%! want = cell (1, 6); got = cell (1, 6);
%! [want{:}] = chainsweep (prior, transition, emission, 2, 2);
%! for counts = {{2.9, 2.5}, {complex(2, Inf), 2}, {[2 NaN], [2 3]}}
%!   [got{:}] = chainsweep (prior, transition, emission, counts{1}{:});
%!   assert (got, want);
%! end

%!test
%! ## One step reads no transition: beta is all ones and xi has no pages.
%! [~, c, b, d, ~, x] = chainsweep ([0.25 0.75], [], [0.5 0.1], 2, 1);
%! assert (c, 0.25 * 0.5 + 0.75 * 0.1);
%! assert (b, [1; 1]);
%! assert (d, 1);
%! assert (size (x), [2 2 0]);

%!test
%! ## One matrix for every step: the bits of the matrix repeated for each step.
%! A = [0.9 0.1; 0.3 0.7];
%! e = [1 0.5 0.2 1; 0.2 1 0.8 0.1];
%! want = cell (1, 6); got = cell (1, 6);
%! [want{:}] = chainsweep ([0.5 0.5], repmat (A, [1 1 3]), e, 2, 4);
%! [got{:}] = chainsweep ([0.5 0.5], A, e, 2, 4);
%! assert (got, want);

%!test
%! ## xi summed over the steps is sum (xi, 3), and the other outputs are the same.
%! A = [0.9 0.1; 0.3 0.7];
%! e = [1 0.5 0.2 1; 0.2 1 0.8 0.1];
%! want = cell (1, 6); got = cell (1, 6);
%! [want{:}] = chainsweep ([0.5 0.5], A, e, 2, 4);
%! [got{:}] = chainsweep ([0.5 0.5], A, e, 2, 4, "xi", "sum");
%! assert (got(1:5), want(1:5));
%! assert (got{6}, sum (want{6}, 3));
%! assert (nthargout (6, @chainsweep, [0.5 0.5], A, e, 2, 4, "XI", "Steps"), want{6});

%!test
%! ## Two sequences in one call: the bits of one call each, side by side.
%! A = [0.9 0.1; 0.3 0.7];
%! e = [1 0.5 0.2 1 0.4; 0.2 1 0.8 0.1 0.9];
%! both = cell (1, 6); first = cell (1, 6); second = cell (1, 6);
%! [both{:}] = chainsweep ([0.5 0.1; 0.5 0.9], A, e, 2, 5, "lengths", [3 2]);   # a prior each, by columns
%! [first{:}] = chainsweep ([0.5 0.5], A, e(:, 1:3), 2, 3);
%! [second{:}] = chainsweep ([0.1 0.9], A, e(:, 4:5), 2, 2);
%! for k = 1:5
%!   assert (both{k}, [first{k}, second{k}]);
%! end
%! assert (both{6}, cat (3, first{6}, second{6}));

%!test
%! ## An observation impossible in every state: NaN, not an error.
%! [~, c, ~, ~, g] = chainsweep (prior, transition, [1 1 0 0], 2, 2);
%! assert (c(2), 0);
%! assert (all (isnan (g(:))));

%!error <chainsweep: expected five inputs> chainsweep (1, 2, 3, 4)
%!error <chainsweep: K must be a number> chainsweep (prior, transition, emission, {2}, 2)
%!error <chainsweep: prior must be a full, real double array> chainsweep (single (prior), transition, emission, 2, 2)
%!error <chainsweep: T must be finite> chainsweep (prior, transition, emission, 2, Inf)
%!error <chainsweep: K must be at least 0> chainsweep (prior, transition, emission, -1, 2)
%!error <chainsweep: T must be at least 1> chainsweep (prior, transition, emission, 2, 0)
%!error <chainsweep: K\*K exceeds> chainsweep (prior, transition, emission, 50000, 1)
%!error <chainsweep: transition holds 5 values, but K\*K\*\(T-1\) = 8> chainsweep (prior, [transition 1], emission, 2, 3)
%!error <chainsweep: unknown option "ignored"> chainsweep (prior, transition, emission, 2, 2, "ignored", 1)
%!error <chainsweep: "lengths" sum to 3, but T = 2> chainsweep (prior, transition, emission, 2, 2, "lengths", [1 2])
%!error id=chainsweep:lengths chainsweep (prior, transition, emission, 2, 2, "lengths", [2 0])
%!error id=chainsweep:size chainsweep (1:2.2e9, transition, emission, 2, 2)
%!error <chainsweep: option "xi" \(input 6\) has no value> chainsweep (prior, transition, emission, 2, 2, "xi")
%!error <chainsweep: option "xi" must be "sum" or "steps", not "total"> chainsweep (prior, transition, emission, 2, 2, "xi", "total")
%!error id=chainsweep:option chainsweep (prior, transition, emission, 2, 2, 6)
%!error <chainsweep: asked for 7 results, but it gives 6> [a, c, b, d, g, x, y] = chainsweep (prior, transition, emission, 2, 2)
%!error id=chainsweep:outputCount [a, c, b, d, g, x, y] = chainsweep ()
%!error id=chainsweep:inputCount chainsweep ()
%!error id=chainsweep:class chainsweep (prior, transition, sparse (emission), 2, 2)
%!error id=chainsweep:range chainsweep (prior, transition, emission, NaN, 2)
%!error id=chainsweep:size chainsweep (prior, [transition 1], emission, 2, 1e9)
%!error id=chainsweep:valueCount chainsweep (prior, transition, emission(1:3), 2, 2)
