% unitsum in Octave: one table of inputs, the stored values against the m-file
% reference bit for bit, with the copy's pattern and the input left as they were; the worked
% examples; output counts and extra inputs; refused inputs with the session
% going on.
check_reset ();

% Two stored values among 200000 elements.
wide = sparse ([2 1], [1 100000], [0.5 1.5], 2, 100000);
spread = reshape (2 .^ mod (0:11, 5) .* (1 + (0:11) / 7) .* (1 - 2 * (mod (0:11, 4) == 3)), 2, 3, 2);
cases = {
  "empty 0x0",                        zeros(0, 0)
  "empty 0x3",                        zeros(0, 3)
  "sparse with no stored entries",    sparse(3, 4)
  "sparse over its stored entries",   sparse([0 2; 3 0])
  "sparse with a negative sum",       sparse([1 0 0; 0 0 0; 0 0 0.5; -2 0 0])
  "sparse complex",                   sparse([2 0; 0 4-0.5i; 1-1i 5])
  "sparse wide, stored entries only", wide
  "sparse with +Inf",                 sparse([1 Inf -4])
  "all zeros",                        zeros(2, 3)
  "negative zeros sum to +0",         [-0 -0]
  "positive scalar",                  3.7
  "smallest subnormal scalar",        4.9406564584124654e-324
  "mixed signs, positive sum",        [3 -1 2]
  "negative sum",                     [1 -3]
  "NaN",                              [1 NaN 2]
  "+Inf",                             [1 -2 Inf 0]
  "-Inf",                             [1 -Inf]
  "+Inf and -Inf",                    [Inf 1 -Inf]
  "complex, imaginary parts kept",    [1+5i, complex(3, -Inf)]
  "complex, negative real sum",       [-1+1i; 0+1i]
  "matrix in column-major order",     [1 2; 3 4]
  "summed left to right",             [0.1 0.2 0.3]
  "a true division",                  [2 3]
  "three dimensions",                 spread
};
for k = 1:rows (cases)
  [name, A] = cases{k, :};
  A_real = num2hex (real (full (A(:))));   % fresh text, not sharing A's data
  A_imag = num2hex (imag (full (A(:))));
  [want_values, want_s] = reference_unitsum (A);
  [B, s] = unitsum (A);
  check_true (isa (B, "double") && isequal (size (B), size (A)) && issparse (B) == issparse (A), ...
              [name ": B has A's class, size and storage"]);
  check_bits (stored_values (B), want_values, [name ": B"]);
  check_bits (s, want_s, [name ": s"]);
  if (issparse (A))
    [ia, ja] = find (A);
    [ib, jb] = find (B);
    check_true (nnz (B) == nnz (A) && isequal ([ib jb], [ia ja]), [name ": B keeps the pattern"]);
  end
  check_true (isequal (num2hex (real (full (A(:)))), A_real) && isequal (num2hex (imag (full (A(:)))), A_imag), ...
              [name ": A is unchanged"]);
end
check_true (3 / 5 != 3 * (1 / 5) && 0.1 + 0.2 + 0.3 != 0.3 + 0.2 + 0.1, "the order and division rows discriminate");

[B, s] = unitsum ([3 -1 2]);
check_bits (B, [0.75 -0.25 0.5], "[3 -1 2] scaled");
check_bits (s, 4, "[3 -1 2] sum");
[B, s] = unitsum ([1 -3]);
check_bits (B, [1 -3], "[1 -3] unscaled");
check_bits (s, -2, "[1 -3] sum");
[B, s] = unitsum ([1 2; 3 4]);
check_bits (B, [0.1 0.2; 0.3 0.4], "[1 2; 3 4] in column-major order");
check_bits (s, 10, "[1 2; 3 4] sum");
A = sparse ([0 2; 3 0]);
B = unitsum (A);
check_true (issparse (B) && isequal (B != 0, A != 0) && sum (nonzeros (B)) == 1, "sparse([0 2; 3 0]) sums to 1, pattern kept");
[B, s] = unitsum ([1 -2 Inf 0]);
check_true (isequal (signbit (B([1 2 4])), [false true false]) && all (B([1 2 4]) == 0) && isnan (B(3)) && s == Inf, ...
            "+Inf: finite values become signed zeros, Inf becomes NaN");

% One result asked for, none, and extra inputs: the same copy.
B1 = unitsum ([1 2; 3 4]);
check_bits (B1, [0.1 0.2; 0.3 0.4], "nargout 1");
unitsum ([1 2; 3 4]);
check_bits (ans, [0.1 0.2; 0.3 0.4], "nargout 0");
[B, s] = unitsum ([3 -1 2], {1}, "ignored", struct ());
check_bits (B, [0.75 -0.25 0.5], "extra inputs ignored: B");
check_bits (s, 4, "extra inputs ignored: s");

not_double = "unitsum: the input must be a double array (dense or sparse, real or complex)";
bad = {
  "no input",        @() unitsum (),                 "unitsum: expected one input, the double array to scale", "unitsum:inputCount"
  "single",          @() unitsum (single ([1 2])),   not_double,                    "unitsum:class"
  "int8",            @() unitsum (int8 ([1 2])),     not_double,                    "unitsum:class"
  "uint64",          @() unitsum (uint64 ([1 2])),   not_double,                    "unitsum:class"
  "logical",         @() unitsum ([true false]),     not_double,                    "unitsum:class"
  "sparse logical",  @() unitsum (sparse ([true false])), not_double,               "unitsum:class"
  "char",            @() unitsum ("ab"),             not_double,                    "unitsum:class"
  "cell",            @() unitsum ({1, 2}),           not_double,                    "unitsum:class"
  "struct",          @() unitsum (struct ("a", 1)),  not_double,                    "unitsum:class"
  "function handle", @() unitsum (@sin),             not_double,                    "unitsum:class"
  "extent beyond 32 bits", @() unitsum (zeros (0, 3e9)), "unitsum: an array extent beyond the 32-bit range of this interface", "unitsum:range"
};
for k = 1:rows (bad)
  check_error (bad{k, 2}, bad{k, 3}, bad{k, 1}, bad{k, 4});
end
[B, s] = unitsum ([3 -1 2]);
check_true (isequal (B, [0.75 -0.25 0.5]) && s == 4, "the session goes on after the errors");

check_finish ();
