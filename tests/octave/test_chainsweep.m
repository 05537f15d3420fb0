% chainsweep in Octave: the worked example, edge cases, random models against
% the m-file reference bit for bit, and refused inputs with the session going on.
check_reset ();

[a, c, b, d, g, x] = chainsweep ([0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5], 2, 2);
check_true (abs (a - [0.5 0.4; 0.5 0.6]) < 1e-15, "worked example alpha");
check_true (abs (c - [1 0.625]) < 1e-15, "worked example forwardScale");
check_true (abs (b - [0.6 1; 0.4 1]) < 1e-15, "worked example beta");
check_true (abs (d - [1.25 1]) < 1e-15, "worked example backwardScale");
check_true (abs (g - [0.6 0.4; 0.4 0.6]) < 1e-15, "worked example gamma");
check_true (abs (x - [0.4 0.2; 0 0.4]) < 1e-15, "worked example xi");
check_true (isequal (size (c), [1 2]) && isequal (size (x), [2 2]), "worked example shapes");

rand ("state", 42);
for size_case = [1 1; 1 5; 2 1; 3 4; 5 6; 8 3; 16 4; 33 3]'
  K = size_case(1); T = size_case(2);
  [prior, A, e] = random_model (K, T);
  want = cell (1, 6); got = cell (1, 6);
  [want{:}] = reference_forward_backward (prior, A, e, K, T);
  [got{:}] = chainsweep (prior, A, e, K, T);
  names = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};
  for k = 1:6
    check_bits (got{k}(:), want{k}(:), sprintf ("K=%d T=%d %s", K, T, names{k}));
  end
  % The transition as a flat vector gives the same results.
  [flat{1:6}] = chainsweep (prior, A(:)', e, K, T);
  check_true (isequal (flat, got), sprintf ("K=%d T=%d flat transition", K, T));
  % K and T are truncated toward zero.
  [trunc{1:6}] = chainsweep (prior, A, e, K + 0.9, T + 0.5);
  check_true (isequal (trunc, got), sprintf ("K=%d T=%d truncated counts", K, T));
end

% T = 1 reads no transition; K = 0 has no states.
[a, c, b, d, g, x] = chainsweep ([0.25 0.75], [], [0.5 0.1], 2, 1);
check_bits (b, [1; 1], "T=1 beta");
check_bits (d, 1, "T=1 backwardScale");
check_true (isequal (size (x), [2 2 0]), "T=1 xi is 2x2x0");
[a, c, b, d] = chainsweep ([], [], [], 0, 3);
check_bits (c, [0 0 0], "K=0 forwardScale");
check_bits (d, [0 0 1], "K=0 backwardScale");
check_true (isequal (size (a), [0 3]), "K=0 alpha is 0x3");

% A zero emission column: NaN forward from it, backward from the step before.
[a, c, b, d, g, x] = chainsweep ([0.5 0.5], [0.5 0.5 0.5 0.5 0.5 0.5 0.5 0.5], [1 1 0 0 1 1], 2, 3);
check_true (isequal (isnan (c), [false false true]) && c(2) == 0, "zero column forwardScale");
check_true (! any (isnan (d)) && d(1) == 0, "zero column backwardScale");
check_true (all (isnan (g(:))) && all (isnan (x(:))), "zero column posteriors are NaN");

% K and T are read as a scalar is: the real part of the first element, truncated.
model = {[0.5 0.5], [0.5 0 0.5 1 0.25 0.75 0.5 0.5], [1 1 1 0.5 0.25 1]};
[want{1:6}] = chainsweep (model{:}, 2, 3);
counts = {
  "complex, infinite imaginary part", complex(2, Inf),  complex(3.5, NaN)
  "first of a row",                   [2 NaN],          [3 Inf]
  "fractions",                        2.9,              3.99
};
for k = 1:rows (counts)
  [got{1:6}] = chainsweep (model{:}, counts{k, 2:3});
  check_true (isequal (got, want), ["K and T given as " counts{k, 1}]);
end

% One output asked for: only the first slot is filled.
a1 = chainsweep ([0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5], 2, 2);
check_true (isequal (a1, [0.5 0.4; 0.5 0.6]), "one output");

% Every output count gets the full call's bits in each output it asks for,
% and so it does with one matrix for every step and xi summed.
names = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};
rand ("state", 7);
for size_case = [2 3; 5 6; 12 5; 70 4; 12 30]'
  K = size_case(1); T = size_case(2);
  [prior, A, e] = random_model (K, T);
  for form = {{A}, {A(:, :, 1), "xi", "sum"}}
    args = [{prior, form{1}{1}, e, K, T}, form{1}(2:end)];
    label = sprintf ("K=%d T=%d%s", K, T, repmat (" one matrix, xi sum", 1, numel (form{1}) > 1));
    full_call = cell (1, 6);
    [full_call{:}] = chainsweep (args{:});
    for n = 0:6
      if (n == 0)
        chainsweep (args{:});
        got = {ans};
      else
        got = cell (1, n);
        [got{:}] = chainsweep (args{:});
      end
      for k = 1:numel (got)
        check_bits (got{k}, full_call{k}, sprintf ("%s nargout=%d %s", label, n, names{k}));
      end
    end
  end
end

good = {[0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5]};
bad = {
  "no inputs",        @() chainsweep (),                                   "expected five inputs: prior, transition, emission, K and T", "chainsweep:inputCount"
  "four inputs",      @() chainsweep (good{:}, 2),                         "expected five inputs: prior, transition, emission, K and T", "chainsweep:inputCount"
  "K NaN",            @() chainsweep (good{:}, NaN, 2),                    "K must be finite and within the 32-bit integer range", "chainsweep:range"
  "T Inf",            @() chainsweep (good{:}, 2, Inf),                    "T must be finite and within the 32-bit integer range", "chainsweep:range"
  "K huge",           @() chainsweep (good{:}, 3e9, 2),                    "K must be finite and within the 32-bit integer range", "chainsweep:range"
  "K negative",       @() chainsweep (good{:}, -1, 2),                     "K must be at least 0",                         "chainsweep:range"
  "T zero",           @() chainsweep (good{:}, 2, 0.5),                    "T must be at least 1",                         "chainsweep:range"
  "K a cell",         @() chainsweep (good{:}, {2}, 2),                    "K must be a number",                           "chainsweep:class"
  "prior short",      @() chainsweep (1, good{2:3}, 2, 2),                 "prior holds 1 values, but K = 2 are needed",                         "chainsweep:valueCount"
  "transition short", @() chainsweep (good{1}, [good{2} 0.5], good{3}, 2, 3), "transition holds 5 values, but K*K*(T-1) = 8 are needed", "chainsweep:valueCount"
  "one matrix, emission short", @() chainsweep (good{:}, 2, 3),            "emission holds 4 values, but K*T = 6 are needed",         "chainsweep:valueCount"
  "a sixth input",    @() chainsweep (good{:}, 2, 2, "ignored"),           "unknown option \"ignored\" (input 6); the options are \"xi\" and \"lengths\"",         "chainsweep:option"
  "emission short",   @() chainsweep (good{1:2}, [1 1 1], 2, 2),           "emission holds 3 values, but K*T = 4 are needed",                      "chainsweep:valueCount"
  "prior complex",    @() chainsweep ([0.5 0.5i], good{2:3}, 2, 2),        "prior must be a full, real double array",      "chainsweep:class"
  "prior single",     @() chainsweep (single ([0.5 0.5]), good{2:3}, 2, 2), "prior must be a full, real double array",     "chainsweep:class"
  "prior sparse",     @() chainsweep (sparse ([0.5 0.5]), good{2:3}, 2, 2), "prior must be a full, real double array",     "chainsweep:class"
  "emission int32",   @() chainsweep (good{1:2}, int32 ([1 1 1 1]), 2, 2), "emission must be a full, real double array",   "chainsweep:class"
  "K*K too large",    @() chainsweep (good{:}, 50000, 1),                  "K*K exceeds the 32-bit range",                                  "chainsweep:size"
  "K*K*(T-1) too large", @() chainsweep (good{1}, [good{2} 0.5], good{3}, 2, 1e9), "K*K*(T-1) = 3999999996 exceeds the 32-bit range", "chainsweep:size"
};
for k = 1:rows (bad)
  check_error (bad{k, 2}, ["chainsweep: " bad{k, 3}], bad{k, 1}, bad{k, 4});
end
[a, c] = chainsweep (good{:}, 2, 2);
check_true (isequal (c, [1 0.625]), "the session goes on after the errors");

check_finish ();
