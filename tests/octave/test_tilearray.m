% tilearray in Octave: every class and count rule against a tiling by
% indexing with repeated subscripts, class and size included; sparse, cell and
% struct sources through xtilearray; the refused calls, with the session going on.
check_reset ();

function check_tiled (got, A, counts, label)
  want = reference_tiling (A, counts);
  if (iscell (want) || isstruct (want))
    check_true (strcmp (class (got), class (want)) && isequal (size (got), size (want)) && isequal (got, want), label);
  else
    check_bits (got, want, label);
  end
end

% Every class, real and complex where the class has an imaginary part.
base = reshape (1:12, 2, 3, 2);
sources = {
  "double",  base
  "single",  single(base)
  "int8",    int8(-base)
  "uint8",   uint8(base * 20)
  "int16",   int16(-base * 1000)
  "uint16",  uint16(base * 5000)
  "int32",   int32(-base * 1e8)
  "uint32",  uint32(base * 3e8)
  "int64",   int64(-base) * int64(2^40)
  "uint64",  uint64(base) * uint64(2^60)
  "char",    char(base + 64)
  "logical", mod(base, 3) == 0
  "complex double", base + 1i * (base + 100)
  "complex single", single(base - 1i * base / 3)
};
for k = 1:rows (sources)
  A = sources{k, 2};
  check_tiled (tilearray (A, [2 1 2 3]), A, [2 1 2 3], [sources{k, 1} " by [2 1 2 3]"]);
  check_tiled (tilearray (A, 3, 0), A, [3 0 1], [sources{k, 1} " by 3, 0"]);
  check_tiled (tilearray (A, 2), A, [2 2 1], [sources{k, 1} " by 2"]);
end

% The count rules, on double sources; each row: source, counts inputs, counts meant.
block = @(varargin) reshape (1:prod ([varargin{:}]), varargin{:}) + 0.25;
rules = {
  "single count",                block(2, 2),       {3},                      [3 3]
  "single count, 3-d source",    block(2, 2, 2),    {3},                      [3 3 1]
  "row",                         block(2, 3),       {[2 3]},                  [2 3]
  "separate counts",             block(2, 3),       {2, 3},                   [2 3]
  "concatenated",                block(2, 3),       {[2 3], 4},               [2 3 4]
  "[] then a count",             block(2, 3),       {[], 5},                  [5 1]
  "column: one count",           block(2, 3),       {[2; 3]},                 [2 2]
  "matrix: first stored values", block(2, 3),       {[2 3; 4 5]},             [2 4]
  "matrix, three inputs",        block(2, 1),       {[2 1; 1 3], 1},          [2 1 1 3 1]
  "[]: a copy",                  block(2, 3),       {[]},                     [1 1]
  "no rows, some columns",       block(2, 3),       {zeros(0, 3)},            [1 1]
  "no rows, beyond 32 bits",     block(2, 3),       {zeros(0, 3e9)},          [1 1]
  "2.9 truncated",               block(2, 3),       {2.9},                    [2 2]
  "0.5 truncated to 0",          block(2, 3),       {0.5},                    [0 0]
  "zero",                        block(2, 3),       {0},                      [0 0]
  "-0.5 truncated to 0",         block(2, 3),       {-0.5},                   [0 0]
  "one zero",                    block(2, 2),       {[2 0]},                  [2 0]
  "negative as 0",               block(2, 3),       {[-2 3]},                 [0 3]
  "negative extra count",        block(2, 3),       {[2 1 -3]},               [2 1 0]
  "lowest 32-bit count",         block(2, 3),       {-2147483648.9},          [0 0]
  "pages",                       block(2, 3),       {[1 1 3]},                [1 1 3]
  "no pages",                    block(2, 3),       {[1 1 0]},                [1 1 0]
  "extra dimensions",            block(2, 3),       {[2 1 2 3]},              [2 1 2 3]
  "fewer counts than dims",      block(2, 3, 4),    {[2 1]},                  [2 1 1]
  "complex counts: real parts",  block(2, 3),       {[2+5i 3-7i]},            [2 3]
  "int32 counts",                block(2, 3),       {int32([2 3])},           [2 3]
  "single counts",               block(2, 3),       {single(2.9)},            [2 2]
  "logical counts",              block(2, 3),       {[true false true]},      [1 0 1]
  "int8 and uint64 counts",      block(2, 3),       {int8(-1), uint64(3)},    [0 3]
  "n-d counts: one per column",  block(2, 3),       {cat(3, [2 1], [3 1])},   [2 1 3 1]
  "a range of counts",           block(2, 3),       {1:3},                    [1 2 3]
  "zero extent, dimension 1",    zeros(0, 3),       {[2 2]},                  [2 2]
  "zero extent, higher",         zeros(2, 0, 2),    {[1 2 3]},                [1 2 3]
  "3-d",                         block(2, 3, 2),    {[2 1 3]},                [2 1 3]
  "4-d",                         block(2, 1, 2, 2), {[2 2 1 2]},              [2 2 1 2]
  "5-d",                         block(1, 2, 1, 2, 2), {[2 1 3 1 1 2]},       [2 1 3 1 1 2]
  "5-d, zero extent",            zeros(2, 2, 1, 1, 0), {2, 2, 2},             [2 2 2 1 1]
  "scalar",                      pi,                 {[4 2]},                  [4 2]
};
for k = 1:rows (rules)
  check_tiled (tilearray (rules{k, 2}, rules{k, 3}{:}), rules{k, 2}, rules{k, 4}, rules{k, 1});
end

% Empty results with extents no reference could write out.
check_true (isequal (size (tilearray (int8 (1), [1 1 70000 70000 0])), [1 1 70000 70000 0]), "huge extra extents, empty");
check_true (isequal (size (tilearray (1, [1 1 2147483647 0])), [1 1 2147483647 0]), "the largest extent, empty");
E = tilearray ({1, "a"}, [0 1 2147483647]);
check_true (iscell (E) && isequal (size (E), [0 2 2147483647]), "a cell: the largest extent, empty");
E = tilearray (struct ("v", {1, 2}), 1, 0, 2147483647);
check_true (isstruct (E) && isequal (fieldnames (E), {"v"}) && isequal (size (E), [1 0 2147483647]), ...
            "a struct: the largest extent, empty");

% Sparse, cell and struct sources, through xtilearray under the same rules.
S = sparse ([1 0 2; 0 3 0]);
C = {1, "a"; [2 3], {4}};
C3 = reshape ({1, 2, 3, 4, 5, 6, 7, 8}, 2, 2, 2);
T = struct ("v", {1, 2, 3});
handed = {
  "sparse by 2",                S,                      {2},          [2 2]
  "sparse by [2 3]",            S,                      {[2 3]},      [2 3]
  "sparse by 2, 3",             S,                      {2, 3},       [2 3]
  "sparse by []",               S,                      {[]},         [1 1]
  "sparse by 0",                S,                      {0},          [0 0]
  "sparse by -1, 2",            S,                      {[-1 2]},     [0 2]
  "sparse by 2.9",              S,                      {2.9},        [2 2]
  "sparse by a column",         S,                      {[2; 3]},     [2 2]
  "sparse by a matrix",         S,                      {[2 3; 1 5]}, [2 1]
  "sparse by [2 2 1]",          S,                      {[2 2 1]},    [2 2]
  "sparse, complex",            S * (1 + 2i),           {[1 3]},      [1 3]
  "sparse, logical",            S > 1,                  {[3 1]},      [3 1]
  "cell by 2, 3",               C,                      {2, 3},       [2 3]
  "3-d cell by 3",              C3,                     {3},          [3 3 1]
  "cell by [1 1 3]",            C,                      {[1 1 3]},    [1 1 3]
  "cell by [], 5",              C,                      {[], 5},      [5 1]
  "cell by no rows",            C,                      {zeros(0, 2)}, [1 1]
  "cell by 0",                  C,                      {0},          [0 0]
  "cell by int8",               C,                      {int8([2 1])}, [2 1]
  "struct by [2 2]",            T,                      {[2 2]},      [2 2]
  "struct by 1, 1, 2",          T,                      {1, 1, 2},    [1 1 2]
  "struct by -3",               T,                      {-3},         [0 0]
  "empty cell by 2",            cell(0, 3),            {2},          [2 2]
};
for k = 1:rows (handed)
  check_tiled (tilearray (handed{k, 2}, handed{k, 3}{:}), handed{k, 2}, handed{k, 4}, handed{k, 1});
end
% Asked for no result, the fallback still sets ans.
tilearray (sparse (magic (2)), 2);
check_bits (ans, reference_tiling (sparse (magic (2)), [2 2]), "ans after the fallback");
tilearray ({1, "a"}, 1, 2);
check_true (isequal (ans, {1, "a", 1, "a"}), "ans after a cell fallback");

% What the project promises in so many words.
check_error (@() tilearray (magic (3)), "Usage: tilearray(A, [M N ...])", "one input", "tilearray:usage");
R = tilearray (int16 (magic (3)), [2 1 3]);
check_true (strcmp (class (R), "int16") && isequal (size (R), [6 3 3]), "int16 by [2 1 3] is 6x3x3 int16");
R = tilearray ({1, "a"}, 2, 3);
check_true (iscell (R) && isequal (size (R), [2 6]), "{1, 'a'} by 2, 3 is a 2x6 cell");

usage = "Usage: tilearray(A, [M N ...])";
badCounts = "tilearray: counts must be finite and within the 32-bit integer range";
notNumbers = "tilearray: counts must be full numeric or logical arrays";
badSource = "tilearray: A must be a numeric, char, logical, sparse, cell or struct array";
bad = {
  "no inputs",                @() tilearray(),                           usage,                                                                                  "tilearray:usage"
  "sparse, no counts",        @() tilearray(S),                          usage,                                                                                  "tilearray:usage"
  "cell, no counts",          @() tilearray(C),                          usage,                                                                                  "tilearray:usage"
  "function handle",          @() tilearray(@sin, 2),                    badSource,                                                                              "tilearray:source"
  "object",                   @() tilearray(containers.Map(), 2),       badSource,                                                                               "tilearray:source"
  "NaN",                      @() tilearray(magic(2), NaN),             badCounts,                                                                               "tilearray:counts"
  "Inf",                      @() tilearray(magic(2), 2, Inf),          badCounts,                                                                               "tilearray:counts"
  "-Inf",                     @() tilearray(magic(2), [2 -Inf]),        badCounts,                                                                               "tilearray:counts"
  "2^31",                     @() tilearray(magic(2), 2^31),            badCounts,                                                                               "tilearray:counts"
  "-2^31 - 1",                @() tilearray(magic(2), -2^31 - 1),       badCounts,                                                                               "tilearray:counts"
  "uint64 beyond 32 bits",    @() tilearray(magic(2), intmax("uint64")), badCounts,                                                                              "tilearray:counts"
  "cell counts",              @() tilearray(magic(2), {2}),             notNumbers,                                                                              "tilearray:counts"
  "char counts",              @() tilearray(magic(2), "2"),             notNumbers,                                                                              "tilearray:counts"
  "struct counts",            @() tilearray(magic(2), 2, struct()),    notNumbers,                                                                               "tilearray:counts"
  "sparse counts",            @() tilearray(magic(2), sparse([2 3])),  notNumbers,                                                                               "tilearray:counts"
  "function handle counts",   @() tilearray(magic(2), @sin),            notNumbers,                                                                              "tilearray:counts"
  "cell source, NaN",         @() tilearray(C, NaN),                     badCounts,                                                                              "tilearray:counts"
  "sparse source, 2^31",      @() tilearray(S, 2, 2^31),                 badCounts,                                                                              "tilearray:counts"
  "struct source, char",      @() tilearray(T, "2"),                     notNumbers,                                                                             "tilearray:counts"
  "cell source, sparse",      @() tilearray(C, sparse(2)),              notNumbers,                                                                              "tilearray:counts"
  "sparse into 3 dimensions", @() tilearray(S, [1 1 3]),                 "tilearray: a sparse result has two dimensions, so counts beyond the second must be 1", "tilearray:sparse"
  "source extent beyond 32 bits", @() tilearray(zeros(0, 3e9), 2),  "tilearray: an array extent beyond the 32-bit range of this interface",                  "tilearray:range"
  "source column too large",  @() tilearray(zeros(2e9, 0), 1),          "tilearray: a block of the source exceeds 2^31 - 1 bytes",                               "tilearray:size"
  "extent too large",         @() tilearray([1; 2], [2^30 1]),           "tilearray: the result's extent along dimension 1 exceeds 2^31 - 1",                    "tilearray:size"
  "result too large",         @() tilearray(1, [2^28 1]),                "tilearray: the result exceeds 2^31 - 1 bytes",                                         "tilearray:size"
  "extra copies too many",    @() tilearray(1, [1 1 65536 32768]),       "tilearray: the product of the counts beyond the source's dimensions exceeds 2^31 - 1", "tilearray:size"
  "cell extent too large",    @() tilearray({1; 2}, [2^30 1]),           "tilearray: the result's extent along dimension 1 exceeds 2^31 - 1",                    "tilearray:size"
  "cell extra copies",        @() tilearray({1}, [1 1 65536 32768]),     "tilearray: the product of the counts beyond the source's dimensions exceeds 2^31 - 1", "tilearray:size"
  "cell too large",           @() tilearray({1}, [65536 32768]),         "tilearray: the result exceeds 2^31 - 1 elements",                                      "tilearray:size"
};
for k = 1:rows (bad)
  check_error (bad{k, 2}, bad{k, 3}, bad{k, 1}, bad{k, 4});
end
check_tiled (tilearray (magic (2), [2 3]), magic (2), [2 3], "the session goes on after the errors");

check_finish ();
