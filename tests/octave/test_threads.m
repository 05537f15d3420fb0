% The plug-ins with TILESWEEP_THREADS at 1, 2 and the machine's count, on
% calls large enough to be shared out among threads: tilearray and unitsum
% bit for bit against repmat and the m-file reference; chainsweep against its
% own one-thread call, whose path test_chainsweep checks against the
% reference (too slow at these sizes); the plug-ins cleared between calls.
check_reset ();

row8 = int8 (mod (0:2999999, 251) - 125);
square = reshape (mod ((1:160000) * 0.37, 1), 400, 400);
columns = complex (single (1:300000)' * [1 -2], single (-(1:300000))' * [3 0.5]);
column = (1:100000)' / 7;
tilings = {
  "square by [3 3]",              square,  {[3 3]}
  "row by [3 1]",                 row8,    {[3 1]}
  "two columns by [2 3], complex", columns, {2, 3}
  "column by [1 1 12]",           column,  {[1 1 12]}
};
% Enough values for two parts of the division; the three inputs store the
% same real values in the same order.
values = 2 .^ mod (0:1100000, 23) .* (1 + mod (0:1100000, 1009) / 1013) .* (1 - 2 * (mod (0:1100000, 7) == 3));
normalised = {
  "dense",   values
  "complex", complex(values(:), values(:))
  "sparse",  sparse(mod (0:1100000, 366667) + 1, floor ((0:1100000) / 366667) + 1, values, 366667, 3)
};

% The references, once. The m-file reference adds one value at a time, too
% slowly for a million; cumsum adds them in the same order (no value is -0,
% so starting from the first value instead of +0 changes nothing), which the
% m-file confirms on the first hundred thousand.
tiled = cell (rows (tilings), 1);
for k = 1:rows (tilings)
  tiled{k} = repmat (tilings{k, 2}, tilings{k, 3}{:});
end
[~, head_s] = reference_unitsum (values(1:100000));
head_sums = cumsum (values(1:100000));
check_bits (head_sums(end), head_s, "cumsum adds as the m-file reference does");
sums = cumsum (values(:));
want_s = sums(end);
want_values = values(:) ./ want_s;

% chainsweep with few states, whose passes each keep to one thread, and with
% more, whose forward steps (K = 130) and backward steps too (K = 260) are
% shared within groups of threads: per-step matrices, one matrix for every
% step, and one matrix with xi summed, which must be sum (xi, 3).
rand ("state", 11);
models = {};
for size_case = [4 70000; 130 130; 260 64]'
  K = size_case(1); T = size_case(2);
  [prior, A, e] = random_model (K, T);
  models(end + 1, :) = {K, T, prior, e, {"per-step matrices", {A}; "one matrix", {A(:, :, 1)}; ...
                                          "one matrix, xi summed", {A(:, :, 1), "xi", "sum"}}};
end
setenv ("TILESWEEP_THREADS", "1");
one_thread = cell (rows (models), 3, 6);
for m = 1:rows (models)
  [K, T, prior, e, forms] = models{m, :};
  for f = 1:rows (forms)
    [one_thread{m, f, :}] = chainsweep (prior, forms{f, 2}{1}, e, K, T, forms{f, 2}{2:end});
  end
  check_bits (one_thread{m, 3, 6}, sum (one_thread{m, 2, 6}, 3), sprintf ("K=%d T=%d: xi summed is sum (xi, 3)", K, T));
end
names = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};

for threads = {"1", "2", sprintf("%d", nproc ())}
  setenv ("TILESWEEP_THREADS", threads{1});
  for k = 1:rows (tilings)
    [name, A, counts] = tilings{k, :};
    label = sprintf ("tilearray, %s, %s threads", name, threads{1});
    check_bits (tilearray (A, counts{:}), tiled{k}, label);
  end
  for k = 1:rows (normalised)
    [name, A] = normalised{k, :};
    [B, s] = unitsum (A);
    label = sprintf ("unitsum, %s, %s threads", name, threads{1});
    check_bits (real (stored_values (B)), want_values, [label ": B"]);
    if (iscomplex (A))
      check_bits (imag (B), imag (A), [label ": B's imaginary parts"]);
    end
    check_bits (s, want_s, [label ": s"]);
  end
  for m = 1:rows (models)
    [K, T, prior, e, forms] = models{m, :};
    for f = 1:rows (forms)
      for outputs = [2 6]
        got = cell (1, outputs);
        [got{:}] = chainsweep (prior, forms{f, 2}{1}, e, K, T, forms{f, 2}{2:end});
        for k = 1:outputs
          check_bits (got{k}, one_thread{m, f, k}, sprintf ("chainsweep, K=%d T=%d, %s, %d outputs, %s threads: %s", ...
                                                            K, T, forms{f, 1}, outputs, threads{1}, names{k}));
        end
      end
    end
  end
  % The plug-ins unloaded after a threaded call, then loaded again.
  clear tilearray unitsum chainsweep
end
unsetenv ("TILESWEEP_THREADS");

check_finish ();
