% chainsweep over many sequences in one call ("lengths"): every result bit for
% bit the results of one call per sequence put side by side, with each
% sequence's own prior or one for all, its own slices or one matrix, xi for
% each step or summed, the options in either order, at 1 and at 8 threads;
% each sequence's log-likelihood from its forwardScale columns; the
% refusals, objects as options among them; and an input the 32-bit
% interface cannot count, refused at once. Many short sequences with few
% states run side by side in vector lanes: the same bits.
check_reset ();
names = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};
threads_before = getenv ("TILESWEEP_THREADS");
rand ("state", 25);
cases = {
  3,  [5 1 7 2]
  2,  [1 1 1]
  4,  [9]
  1,  [4 3]
  0,  [3 2]
  8,  [40 17 64 3]
  70, [6 9 1 5]
  16, [200 150 90]
  % Sequences in vector lanes: more than the lanes, lengths of 1 and 2 among them.
  4,  repmat([1 2 30 7 19], 1, 8)
  16, [repmat([2 1 25], 1, 6), 300]
};
for k = 1:rows (cases)
  [K, L] = cases{k, :};
  N = numel (L); T = sum (L);
  [priors, slices, e] = random_model (K, T + 1);
  priors = rand (K, N);
  e = e(:, 1:T);
  matrix = slices(:, :, 1);
  slices = slices(:, :, 1:T - N);
  for form = {"slices, a prior each", "one matrix, one prior"}
    one_matrix = strcmp (form{1}, "one matrix, one prior");
    if (one_matrix)
      prior = priors(:, 1); transition = matrix;
    else
      prior = priors; transition = slices;
    end
    label = sprintf ("K=%d lengths %s, %s", K, mat2str (L), form{1});
    % One call per sequence, side by side.
    want = cell (1, 6);
    column = 0; move = 0;
    for n = 1:N
      own = cell (1, 6);
      p = prior(:, min (n, columns (prior)));
      if (one_matrix)
        A = matrix;
      else
        A = slices(:, :, move + (1:L(n) - 1));
      end
      [own{:}] = chainsweep (p, A, e(:, column + (1:L(n))), K, L(n));
      for r = 1:5
        want{r} = [want{r}, own{r}];
      end
      want{6} = cat (3, want{6}, own{6});
      column += L(n); move += L(n) - 1;
    end
    want{6} = reshape (want{6}, K, K, T - N);
    for threads = {"1", "8"}
      setenv ("TILESWEEP_THREADS", threads{1});
      at = [label ", " threads{1} " threads"];
      got = cell (1, 6); summed = cell (1, 6);
      [got{:}] = chainsweep (prior, transition, e, K, T, "lengths", L);
      [summed{:}] = chainsweep (prior, transition, e, K, T, "xi", "sum", "Lengths", L');
      for r = 1:6
        check_bits (got{r}, want{r}, [at ": " names{r}]);
      end
      for r = 1:5
        check_bits (summed{r}, want{r}, [at ", xi summed: " names{r}]);
      end
      check_bits (summed{6}, sum (want{6}, 3), [at ": xi summed is sum (xi, 3)"]);
    end
  end
end
if (isempty (threads_before))
  unsetenv ("TILESWEEP_THREADS");
else
  setenv ("TILESWEEP_THREADS", threads_before);
end

% Each sequence's log-likelihood: the sum of the logs of its forwardScale
% columns, that of the sequence on its own.
K = 3; L = [30 1 12]; T = sum (L);
[prior, A, e] = random_model (K, T);
A = A(:, :, 1);
[~, c] = chainsweep (prior, A, e(:, 1:T), K, T, "lengths", L);
ends = cumsum (L);
for n = 1:numel (L)
  columns_n = ends(n) - L(n) + 1:ends(n);
  [~, own] = chainsweep (prior, A, e(:, columns_n), K, L(n));
  check_bits (sum (log (c(columns_n))), sum (log (own)), sprintf ("sequence %d's log-likelihood", n));
end

% Refusals, each with its identifier and the session intact.
prior = [0.5 0.5]; A = [0.9 0.1; 0.2 0.8]; e = rand (2, 6);
lengths_error = @(message) ["chainsweep: " message];
bad = {
  [],             "\"lengths\" (input 7) is empty: give the length of each sequence"
  [3 0 3],        "\"lengths\" must hold positive whole numbers that sum to T = 6; element 2 is 0"
  [3 -1 4],       "\"lengths\" must hold positive whole numbers that sum to T = 6; element 2 is -1"
  [2.5 1 2.5],    "\"lengths\" must hold positive whole numbers that sum to T = 6; element 1 is 2.5"
  [3 NaN 2],      "\"lengths\" must hold positive whole numbers that sum to T = 6; element 2 is NaN"
  [3 Inf 2],      "\"lengths\" must hold positive whole numbers that sum to T = 6; element 2 is Inf"
  [3 1 1],        "\"lengths\" sum to 5, but T = 6"
  "312",          "\"lengths\" (input 7) must be a full, real numeric array: the length of each sequence"
  {3, 3},         "\"lengths\" (input 7) must be a full, real numeric array: the length of each sequence"
  true(1, 6),     "\"lengths\" (input 7) must be a full, real numeric array: the length of each sequence"
};
for k = 1:rows (bad)
  check_error (@() chainsweep (prior, A, e, 2, 6, "lengths", bad{k, 1}), lengths_error (bad{k, 2}), ...
               sprintf ("bad lengths %d", k), "chainsweep:lengths");
end
check_error (@() chainsweep ([prior 0.5], A, e, 2, 6, "lengths", [3 1 2]), ...
             lengths_error ("with \"lengths\", prior must hold K = 2 values, or K*N = 6 for N sequences, not 3"), ...
             "a prior neither K nor K*N", "chainsweep:lengths");
check_error (@() chainsweep (prior, rand (2, 2, 5), e, 2, 6, "lengths", [3 1 2]), ...
             lengths_error (["with \"lengths\", transition must hold K*K = 4 values, or K*K*(T-N) = 12 " ...
                             "for the moves of N sequences, not 20"]), ...
             "a transition neither K*K nor K*K*(T-N)", "chainsweep:lengths");
check_error (@() chainsweep (prior, A, e, 2, 6, "xi", "sum", "lengths"), ...
             "chainsweep: option \"lengths\" (input 8) has no value: give the length of each sequence", ...
             "lengths with no value", "chainsweep:option");
% An object as an option is asked its class, and refused as no string.
check_error (@() chainsweep (prior, A, e, 2, 6, containers.Map (), "sum"), ...
             "chainsweep: input 6 must be an option name in a char array, such as \"xi\"", ...
             "an object for a name", "chainsweep:option");
check_error (@() chainsweep (prior, A, e, 2, 6, "xi", containers.Map ()), ...
             "chainsweep: option \"xi\" must be \"sum\" or \"steps\" in a char array (input 7)", ...
             "an object for a value", "chainsweep:option");
check_true (isequal (size (chainsweep (prior, A, e, 2, 6, "lengths", int32 ([3 1 2]))), [2 6]), ...
            "a good call after the refusals");

% An input of more values than the 32-bit interface counts, a lazy range
% here, is refused before its values are made, whichever input it is.
huge = 1:2.2e9;
inputs = {ones(600, 1), ones(600^2, 1), ones(600, 6000), 600, 6000};
for k = 1:5
  args = inputs;
  args{k} = huge;
  check_error (@() chainsweep (args{:}), sprintf (["chainsweep: %s (input %d) holds more than 2^31 - 1 " ...
               "values, more than the 32-bit interface counts"], ...
               {"prior", "transition", "emission", "K", "T"}{k}, k), sprintf ("a range of 2.2e9 as input %d", k), ...
               "chainsweep:size");
end
check_error (@() chainsweep (inputs{:}, "lengths", huge), ...
             "chainsweep: an option (input 7) holds more than 2^31 - 1 values, more than the 32-bit interface counts", ...
             "a range of 2.2e9 lengths", "chainsweep:size");
check_finish ();
