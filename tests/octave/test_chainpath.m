% chainpath in Octave: against the m-file reference bit for bit, against a
% brute-force maximum over every path and a log-space Viterbi in m-code;
% ties, the edges, lengths against one call per sequence, one matrix against
% its slices, thread counts, output counts, and refused inputs with the
% inputs and the session intact.
check_reset ();
rand ("state", 20270103);

% The m-file reference, bit for bit: one slice per move or one matrix.
sizes = [0 3; 1 1; 1 5; 2 1; 2 6; 3 4; 5 9; 8 12; 9 7; 17 5; 33 4; 64 3; 260 2];
for k = 1:rows (sizes)
  K = sizes(k, 1); T = sizes(k, 2);
  prior = rand (1, K); A = rand (K, K, T - 1); A = A ./ sum (A, 2); e = rand (K, T);
  [want_path, want_lp] = reference_viterbi (prior, A, e, K, T);
  [path, lp] = chainpath (prior, A, e, K, T);
  label = sprintf ("K=%d T=%d", K, T);
  check_bits (path, want_path, [label ": path"]);
  check_bits (lp, want_lp, [label ": log-probability"]);
  if (T > 2)
    A1 = A(:, :, 1);
    [want_path, want_lp] = reference_viterbi (prior, repmat (A1, [1 1 T - 1]), e, K, T);
    [path, lp] = chainpath (prior, A1, e, K, T);
    check_bits (path, want_path, [label " one matrix: path"]);
    check_bits (lp, want_lp, [label " one matrix: log-probability"]);
  end
end

% Every one of the K^T paths, as plain products.
for K = 1:3
  for T = 1:5
    prior = rand (1, K); A = rand (K, K, T - 1); e = rand (K, T);
    best = -1;
    for code = 0:K^T - 1
      s = mod (floor (code ./ K .^ (0:T-1)), K) + 1;
      p = prior(s(1)) * e(s(1), 1);
      for t = 2:T
        p = p * A(s(t-1), s(t), t-1) * e(s(t), t);
      end
      if (p > best)
        best = p; best_path = s;
      end
    end
    [path, lp] = chainpath (prior, A, e, K, T);
    check_true (isequal (path, best_path), sprintf ("K=%d T=%d: the best of every path", K, T));
    check_true (abs (lp - log (best)) <= 1e-13 * T, sprintf ("K=%d T=%d: its log-probability", K, T));
  end
end

% A log-space Viterbi in m-code: a different path counts only when it is as probable.
for K = [8 40]
  T = 300;
  prior = rand (1, K); A = rand (K); A = A ./ sum (A, 2); e = rand (K, T);
  d = log (prior(:)) + log (e(:, 1));
  for t = 2:T
    d = max (d + log (A), [], 1)' + log (e(:, t));
  end
  [path, lp] = chainpath (prior, A, e, K, T);
  own = log (prior(path(1))) + log (e(path(1), 1));
  for t = 2:T
    own += log (A(path(t-1), path(t))) + log (e(path(t), t));
  end
  tolerance = 1e-12 * abs (max (d));
  check_true (abs (own - max (d)) <= tolerance && abs (lp - max (d)) <= tolerance, ...
              sprintf ("K=%d T=%d: as probable as the log-space best", K, T));
end

% Ties to the lowest state; a step no state can be in; values that are no weights.
[path, lp] = chainpath ([0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5], 2, 2);
check_true (isequal (path, [1 1]) && abs (lp - log (0.25)) < 1e-15, "the worked example: a tie goes to state 1");
check_bits (chainpath (ones (1, 4) / 4, ones (4) / 4, ones (4, 6), 4, 6), ones (1, 6), "every path tied: state 1");
e = rand (3, 5); e(:, 3) = 0;
[path, lp] = chainpath (rand (1, 3), rand (3, 3, 4), e, 3, 5);
check_true (all (isnan (path)) && lp == -Inf, "no possible path: NaN and -Inf");
[path, lp] = chainpath (zeros (1, 0), [], zeros (0, 4), 0, 4);
check_true (isequal (size (path), [1 4]) && all (isnan (path)) && lp == -Inf, "no states: NaN and -Inf");
for bad = {NaN, Inf, -1}
  e = rand (3, 5); e(2, 4) = bad{1};
  [path, lp] = chainpath (rand (1, 3), rand (3), e, 3, 5);
  check_true (all (isnan (path)) && isnan (lp), sprintf ("an emission of %g: NaN and NaN", bad{1}));
end

% "lengths": each sequence's bits as one call alone, whatever the threads.
L = [7 1 30 2 45 9 1 60];
N = numel (L); T = sum (L); K = 6;
saved = getenv ("TILESWEEP_THREADS");
for one_matrix = [false true]
  prior = rand (K, N); A = rand (K, K, merge (one_matrix, 1, T - N)); e = rand (K, T);
  e(:, 9) = 0;   % no path for the third sequence
  setenv ("TILESWEEP_THREADS", "1");
  [path, lp] = chainpath (prior, A, e, K, T, "Lengths", int32 (L));
  check_true (isequal (size (path), [1 T]) && isequal (size (lp), [1 N]), "lengths: the shapes");
  column = 0; move = 0;
  for n = 1:N
    slices = A(:, :, merge (one_matrix, ones (1, L(n) - 1), move + (1:L(n) - 1)));
    if (one_matrix && L(n) > 2)
      slices = A;
    end
    [own_path, own_lp] = chainpath (prior(:, n), slices, e(:, column + (1:L(n))), K, L(n));
    check_bits (path(column + (1:L(n))), own_path, sprintf ("lengths, sequence %d: path", n));
    check_bits (lp(n), own_lp, sprintf ("lengths, sequence %d: log-probability", n));
    column += L(n); move += L(n) - 1;
  end
  for threads = {"2", "5", "16"}
    setenv ("TILESWEEP_THREADS", threads{1});
    [path_t, lp_t] = chainpath (prior, A, e, K, T, "lengths", L);
    check_bits (path_t, path, ["lengths at TILESWEEP_THREADS=" threads{1} ": path"]);
    check_bits (lp_t, lp, ["lengths at TILESWEEP_THREADS=" threads{1} ": log-probability"]);
  end
end
setenv ("TILESWEEP_THREADS", saved);

% One output, or none: the path.
prior = rand (1, 3); A = rand (3, 3, 4); e = rand (3, 5);
[path, lp] = chainpath (prior, A, e, 3, 5);
check_bits (chainpath (prior, A, e, 3, 5), path, "nargout 1");
chainpath (prior, A, e, 3, 5);
check_bits (ans, path, "nargout 0");

% Refused as chainsweep refuses, with chainpath's name; the inputs as they were.
prior_bits = num2hex (prior(:)); A_bits = num2hex (A(:)); e_bits = num2hex (e(:));
bad = {
  "four inputs",    @() chainpath (prior, A, e, 3), ...
                    "chainpath: expected five inputs: prior, transition, emission, K and T", "chainpath:inputCount"
  "single prior",   @() chainpath (single (prior), A, e, 3, 5), ...
                    "chainpath: prior must be a full, real double array", "chainpath:class"
  "K a cell",       @() chainpath (prior, A, e, {3}, 5), "chainpath: K must be a number", "chainpath:class"
  "T = 0",          @() chainpath (prior, A, e, 3, 0), "chainpath: T must be at least 1", "chainpath:range"
  "few slices",     @() chainpath (prior, A(1:20), e, 3, 5), ...
                    "chainpath: transition holds 20 values, but K*K*(T-1) = 36 are needed", "chainpath:valueCount"
  "huge K",         @() chainpath (prior, A, e, 50000, 5), "chainpath: K*K exceeds the 32-bit range", "chainpath:size"
  "xi",             @() chainpath (prior, A, e, 3, 5, "xi", "sum"), ...
                    "chainpath: unknown option \"xi\" (input 6); the only option is \"lengths\"", "chainpath:option"
  "no value",       @() chainpath (prior, A, e, 3, 5, "lengths"), ...
                    "chainpath: option \"lengths\" (input 6) has no value: give the length of each sequence", ...
                    "chainpath:option"
  "bad sum",        @() chainpath (prior, A, e, 3, 5, "lengths", [2 2]), ...
                    "chainpath: \"lengths\" sum to 4, but T = 5", "chainpath:lengths"
  "not whole",      @() chainpath (prior, A, e, 3, 5, "lengths", [2.5 2.5]), ...
                    "chainpath: \"lengths\" must hold positive whole numbers that sum to T = 5; element 1 is 2.5", ...
                    "chainpath:lengths"
};
for k = 1:rows (bad)
  check_error (bad{k, 2}, bad{k, 3}, bad{k, 1}, bad{k, 4});
end
try
  [a, b, c] = chainpath (prior, A, e, 3, 5);
  check_true (false, "three outputs: no error");
catch err
  check_true (strcmp (err.identifier, "chainpath:outputCount") ...
              && strcmp (err.message, "chainpath: asked for 3 results, but it gives 2"), "three outputs refused");
end
check_true (isequal (num2hex (prior(:)), prior_bits) && isequal (num2hex (A(:)), A_bits) ...
            && isequal (num2hex (e(:)), e_bits), "the inputs are unchanged");
check_bits (chainpath (prior, A, e, 3, 5), path, "the session goes on after the errors");

check_finish ();
