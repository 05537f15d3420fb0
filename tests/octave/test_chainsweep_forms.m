% chainsweep in Octave with one transition matrix for every step and with xi
% summed over the steps ("xi", "sum"): bit for bit against the long forms,
% the matrix repeated by repmat and Octave's own sum (xi, 3) of xi for each
% step; options in any case; the option's refusals. test_chainsweep takes
% them through every output count and thread count.
check_reset ();
names = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};

% One matrix, per-step matrices, with xi for each step and summed: T = 1 and
% 2 (where the one matrix is the long form), no states and one state.
rand ("state", 21);
for size_case = [0 3; 1 4; 2 3; 3 7; 5 2; 4 1; 9 6; 17 5; 33 4; 64 3]'
  K = size_case(1); T = size_case(2);
  [prior, steps, e] = random_model (K, T + 1);
  e = e(:, 1:T);
  matrix = steps(:, :, 1);
  steps = steps(:, :, 1:T - 1);
  label = sprintf ("K=%d T=%d", K, T);
  want = cell (1, 6); fixed = cell (1, 6); fixed_summed = cell (1, 6); by_step = cell (1, 6);
  [want{:}] = chainsweep (prior, repmat (matrix, [1 1 T - 1]), e, K, T);
  [fixed{:}] = chainsweep (prior, matrix, e, K, T);
  [fixed_summed{:}] = chainsweep (prior, matrix, e, K, T, "xi", "sum");
  [by_step{:}] = chainsweep (prior, matrix, e, K, T, "xi", "steps");
  for k = 1:6
    check_bits (fixed{k}, want{k}, [label " one matrix, " names{k}]);
    check_bits (by_step{k}, want{k}, [label " one matrix, xi steps, " names{k}]);
  end
  for k = 1:5
    check_bits (fixed_summed{k}, want{k}, [label " one matrix, xi sum, " names{k}]);
  end
  check_bits (fixed_summed{6}, sum (want{6}, 3), [label " one matrix: xi summed is sum (xi, 3)"]);
  % The one matrix given as a row of K*K values is the same.
  [flat{1:6}] = chainsweep (prior, matrix(:)', e, K, T, "xi", "sum");
  check_true (isequal (flat, fixed_summed), [label " one matrix as a row"]);

  per_step = cell (1, 6); per_step_summed = cell (1, 6);
  [per_step{:}] = chainsweep (prior, steps, e, K, T);
  [per_step_summed{:}] = chainsweep (prior, steps, e, K, T, "xi", "sum");
  for k = 1:5
    check_bits (per_step_summed{k}, per_step{k}, [label " per-step matrices, xi sum, " names{k}]);
  end
  check_bits (per_step_summed{6}, sum (per_step{6}, 3), [label " per-step matrices: xi summed is sum (xi, 3)"]);
end

% Negative zeros: xi(1, 2, t) is -0 at every step, and its sum, from +0, is +0.
[prior, steps, e] = random_model (3, 6);
matrix = steps(:, :, 1);
matrix(1, 2) = -0;
prior(3) = -0;
xi = nthargout (6, @chainsweep, prior, repmat (matrix, [1 1 5]), e, 3, 6);
xi_sum = nthargout (6, @chainsweep, prior, matrix, e, 3, 6, "xi", "sum");
check_true (all (xi(1, 2, :) == 0 & signbit (xi(1, 2, :))), "negative zeros: each step's xi(1, 2) is -0");
check_bits (xi_sum, sum (xi, 3), "negative zeros: xi summed is sum (xi, 3)");
check_true (! signbit (xi_sum(1, 2)), "negative zeros: their sum is +0");

% Names and values in any case; a later pair overrides an earlier one.
[prior, steps, e] = random_model (3, 5);
matrix = steps(:, :, 1);
xi = nthargout (6, @chainsweep, prior, matrix, e, 3, 5);
accepted = {
  "XI, Sum",           {"XI", "Sum"},                 sum(xi, 3)
  "single quotes",     {'xi', 'sum'},                 sum(xi, 3)
  "xI, STEPS",         {"xI", "STEPS"},               xi
  "sum, then steps",   {"xi", "sum", "xi", "steps"},  xi
  "steps, then sum",   {"xi", "steps", "Xi", "sum"},  sum(xi, 3)
};
for k = 1:rows (accepted)
  check_bits (nthargout (6, @chainsweep, prior, matrix, e, 3, 5, accepted{k, 2}{:}), accepted{k, 3}, accepted{k, 1});
end

good = {[0.5 0.5], [0.5 0 0.5 1], [1 1 1 0.5 0.5 1], 2, 3};
bad = {
  "a sixth input that is no option", @() chainsweep (good{:}, 99),              "input 6 must be an option name in a char array, such as \"xi\""
  "a cell for a name",      @() chainsweep (good{:}, {"xi"}, "sum"),            "input 6 must be an option name in a char array, such as \"xi\""
  "no value",               @() chainsweep (good{:}, "xi"),                     "option \"xi\" (input 6) has no value: give \"sum\" or \"steps\""
  "no value, second pair",  @() chainsweep (good{:}, "xi", "sum", "xi"),        "option \"xi\" (input 8) has no value: give \"sum\" or \"steps\""
  "unknown name",           @() chainsweep (good{:}, "xj", "sum"),              "unknown option \"xj\" (input 6); the options are \"xi\" and \"lengths\""
  "an empty name",          @() chainsweep (good{:}, "", "sum"),                "unknown option \"\" (input 6); the options are \"xi\" and \"lengths\""
  "a name outside ASCII",   @() chainsweep (good{:}, "x\xc3\xaf", "sum"),       "unknown option \"x??\" (input 6); the options are \"xi\" and \"lengths\""
  "a long name, cut short", @() chainsweep (good{:}, "transitions_are_fixed_for_every_step", "sum"), "unknown option \"transitions_are_fixed_for_every_...\" (input 6); the options are \"xi\" and \"lengths\""
  "a value that is no text", @() chainsweep (good{:}, "xi", 1),                 "option \"xi\" must be \"sum\" or \"steps\" in a char array (input 7)"
  "unknown value",          @() chainsweep (good{:}, "xi", "total"),            "option \"xi\" must be \"sum\" or \"steps\", not \"total\" (input 7)"
  "a value longer than sum", @() chainsweep (good{:}, "xi", "summed"),          "option \"xi\" must be \"sum\" or \"steps\", not \"summed\" (input 7)"
};
for k = 1:rows (bad)
  check_error (bad{k, 2}, ["chainsweep: " bad{k, 3}], bad{k, 1}, "chainsweep:option");
end
% One matrix serves any number of steps, but xi for each step must fit 32 bits.
check_error (@() results_of (6, @chainsweep, good{1:3}, 2, 1e9), ...
             ["chainsweep: xi for each step, K*K*(T-1) = 3999999996 values, exceeds the 32-bit range; " ...
              "\"xi\", \"sum\" gives its sum over the steps"], ...
             "one matrix, xi for each step too large", "chainsweep:size");
check_error (@() results_of (6, @chainsweep, good{1:3}, 2, 1e9, "xi", "sum"), ...
             "chainsweep: emission holds 6 values, but K*T = 2000000000 are needed", "one matrix, xi summed, T large", ...
             "chainsweep:valueCount");
c = nthargout (2, @chainsweep, good{:}, "xi", "sum");
check_true (isequal (c, nthargout (2, @chainsweep, good{1}, [good{2} good{2}], good{3:5})), ...
            "the session goes on after the errors");

check_finish ();
