% The host operations through host_probe (tests/host_probe), held to Octave's
% own values: creation zero-filled, the uninitialised creation of tilearray
% for every class, copies of copies, one array in two slots, callbacks with
% arrays the call made and writes to what they return, scalars and shapes
% of every kind of input, column starts, host memory, identified errors.
% Run by tests/CMakeLists.txt for each form with host_probe on the path.
check_reset ();

classes = {
  6,  "double"
  7,  "single"
  8,  "int8"
  9,  "uint8"
  10, "int16"
  11, "uint16"
  12, "int32"
  13, "uint32"
  14, "int64"
  15, "uint64"
  3,  "logical"
  4,  "char"
};

function values = pattern (count, step, offset, class_name)
  % The bytes (step k + offset) mod 256, k from 0, as count elements of the class.
  bytes = uint8 (mod (step * (0:count * bytes_of (class_name) - 1) + offset, 256));
  switch (class_name)
    case "logical"
      values = logical (mod (bytes, 2));
    case "char"
      values = char (bytes);
    otherwise
      values = typecast (bytes, class_name);
  end
end

function n = bytes_of (class_name)
  switch (class_name)
    case {"double", "int64", "uint64"}
      n = 8;
    case {"single", "int32", "uint32"}
      n = 4;
    case {"int16", "uint16"}
      n = 2;
    otherwise
      n = 1;
  end
end

for k = 1:rows (classes)
  [id, name] = classes{k, :};
  for shape = {[2 3 4], [3 1 1], [0 5], [2 1 2]}
    dims = shape{1};
    label = sprintf ("%s %s", name, mat2str (dims));
    made = host_probe ("create", id, dims, false);
    check_bits (made, cast (zeros (dims), name), [label ": created zero-filled"]);
    tiled = host_probe ("uninit", id, dims, false);
    check_bits (tiled, reshape (pattern (prod (dims), 7, 1, name), [dims 1 1]), [label ": uninitialised creation"]);
  end
  if (any (strcmp (name, {"double", "single"})))
    dims = [3 2 2];
    tiled = host_probe ("uninit", id, dims, true);
    want = complex (pattern (prod (dims), 7, 1, name), pattern (prod (dims), 11, 3, name));
    check_bits (tiled, reshape (want, dims), [name " complex: uninitialised creation"]);
  end
end

% Copies, and copies of copies, of every kind of input.
inputs = {
  "matrix",              magic(4)
  "range",               1:5
  "scalar",              -0.5
  "int8",                int8([-3 7; 100 -128])
  "uint64",              uint64([2^60 1])
  "single complex",      single([1+2i; -3i])
  "logical",             [true false; false true]
  "char",                ["ab"; "cd"]
  "empty 2x0x3",         zeros(2, 0, 3)
  "sparse",              sparse([1 0 2; 0 3 0])
  "sparse complex",      sparse([0 1i; 2 0])
  "sparse logical",      sparse([true false true])
  "sparse, none stored", sparse(3, 4)
  "cell",                {1, "a"; {2}, @sin}
  "struct array",        struct("v", {1, [2 3]})
};
for k = 1:rows (inputs)
  [label, A] = inputs{k, :};
  [B, C] = host_probe ("duplicate", A);
  if (iscell (A) || isstruct (A))
    check_true (isequal (B, A) && isequal (C, A) && strcmp (class (B), class (A)) && strcmp (class (C), class (A)), ...
                [label ": copy and copy of the copy"]);
  else
    check_bits (B, A, [label ": copy"]);
    check_bits (C, A, [label ": copy of the copy"]);
  end
end

[R, S] = host_probe ("twice");
check_bits ({R, S}{1}, 7, "one array in two slots: the first");
check_bits ({R, S}{2}, 7, "one array in two slots: the second");

% Callbacks take arrays the call made as they were at the call, and what
% they return belongs to the call: writing it changes no value of the caller's.
[R, X] = host_probe ("callback", [1 2]);
check_bits (R, [1 2 5 6], "callback with an array of the call");
check_bits (X, [-1 6], "the array of the call, changed after the callback");
R = host_probe ("callback", {1});
check_true (iscell (R) && isequal (R, {1, [5 6]}), "callback with a cell input");
% (Octave 7.3's own MEX layer hands the call the caller's storage itself. A
% copy of every callback result in the bridge would cost tilearray's sparse,
% cell and struct sources, whose results come from a callback, two to seven
% times as long, so the .mex form is not held to this.)
[~, ~, form] = fileparts (which ("host_probe"));
for source = {[1 2 3], 1:3}
  A = source{1};
  R = host_probe ("callback-write", A);
  check_bits (R, [42 2 3], "a callback's result written");
  if (strcmp (form, ".oct"))
    check_bits (A, [1 2 3], "the caller's value it came from is unchanged");
  end
end

% Scalars and shapes of every kind of input.
scalars = {
  "double",          -2.5,              -2.5
  "int8",            int8(-3),          -3
  "uint64",          uint64(2^60),      2^60
  "logical",         true,              1
  "char",            "A",               65
  "single",          single(2.5),       2.5
  "complex",         3+4i,              3
  "range",           4:6,               4
  "sparse",          sparse([0 5]),     5
  "sparse complex",  sparse([0 2-3i]),  2
  "sparse logical",  sparse([false true]), 1
  "empty sparse",    sparse(2, 2),      0
  "diagonal",        eye(3) * 2.5,      2.5
  "complex diagonal", eye(2) * (1+2i),  1
  "single diagonal", single(eye(2)) * 1.5, 1.5
  "permutation",     eye(3)([2 1 3], :), 0
  "lazy index",      find([0 1 1]),     2
  "empty",           zeros(0, 3),       0
  "cell",            {7},               0
};
for k = 1:rows (scalars)
  check_bits (host_probe ("scalar", scalars{k, 2}), scalars{k, 3}, ["mxGetScalar of " scalars{k, 1}]);
end
shapes = {
  % input                 [ndims dims N numel bytes class sparse complex cell struct]
  "double 2x3x4",         zeros(2, 3, 4),          [3 2 3 4 12 24 8 6 0 0 0 0]
  "int16 2x2",            int16(ones(2)),          [2 2 2 2 4 2 10 0 0 0 0]
  "char row",             "abc",                   [2 1 3 3 3 1 4 0 0 0 0]
  "cell 1x2",             {1, 2},                  [2 1 2 2 2 8 1 0 0 1 0]
  "struct 2x1",           struct("a", {1; 2}),     [2 2 1 1 2 8 2 0 0 0 1]
  "sparse 3x4",           sparse(3, 4),            [2 3 4 4 12 8 6 1 0 0 0]
  "complex single",       single(1i),              [2 1 1 1 1 4 7 0 1 0 0]
  "logical 1x0",          true(1, 0),              [2 1 0 0 0 1 3 0 0 0 0]
};
for k = 1:rows (shapes)
  check_bits (host_probe ("shape", shapes{k, 2}), shapes{k, 3}, ["shape of " shapes{k, 1}]);
end
check_bits (host_probe ("jc", sparse ([1 0 2; 0 3 0])), [0 1 2 3], "column starts");
check_bits (host_probe ("jc", sparse (2, 3)), [0 0 0 0], "column starts of an empty sparse");
check_bits (host_probe ("jc", sparse ([0 1i; 2 0])), [0 1 2], "column starts of a complex sparse");

check_bits (host_probe ("memory"), [1 1 1 1], "mxMalloc, mxRealloc, mxCalloc, mxFree");

try
  host_probe ("error");
  check_true (false, "mexErrMsgIdAndTxt: no error");
catch err
  check_true (strcmp (err.identifier, "host_probe:asked") && strcmp (err.message, "host_probe: error 42 as asked"), ...
              sprintf ("mexErrMsgIdAndTxt: '%s' '%s'", err.identifier, err.message));
end
check_bits (host_probe ("scalar", 3), 3, "the session goes on after the error");

check_finish ();
