% What an Octave host of the plug-ins must do, in either form (.mex through
% the bridge, .oct through the native host): the three plug-ins loaded in one
% session each answer as themselves; xtilearray receives the very values the
% user passed; output slots, nargout and ans behave as Octave's MEX layer has
% them, and more results than a plug-in gives are refused; results are
% values of their own; errors are Octave's, named once;
% help prints the help file's text.
check_reset ();

function ask (count, name, varargin)
  % [r1, ..., rcount] = name (varargin{:}), with named results.
  names = strjoin (arrayfun (@(k) sprintf ("r%d", k), 1:count, "UniformOutput", false), ", ");
  eval (sprintf ("[%s] = %s (varargin{:});", names, name));
end

% All three in one session, called in turn: none runs another's code.
rand ("state", 3);
K = 3; T = 4;
[prior, A, e] = random_model (K, T);
want = cell (1, 6);
[want{:}] = reference_forward_backward (prior, A, e, K, T);
for round = 1:2
  got = cell (1, 6);
  [got{:}] = chainsweep (prior, A, e, K, T);
  check_bits (got{5}, want{5}, sprintf ("round %d: chainsweep", round));
  check_bits (tilearray (int8 ([1 2]), [2 1]), int8 ([1 2; 1 2]), sprintf ("round %d: tilearray", round));
  [B, s] = unitsum ([1 3]);
  check_bits ([B s], [0.25 0.75 4], sprintf ("round %d: unitsum", round));
end

% xtilearray gets the inputs as the user passed them, and the output count:
% a probe in its place hands them back.
probe_dir = tempname ();
mkdir (probe_dir);
fid = fopen (fullfile (probe_dir, "xtilearray.m"), "w");
fprintf (fid, "function varargout = xtilearray (varargin)\n");
fprintf (fid, "  varargout = num2cell (1:max (nargout, 1));\n");
fprintf (fid, "  varargout{1} = {varargin, nargout};\n");
fprintf (fid, "end\n");
fclose (fid);
addpath (probe_dir);
unwind_protect
  handle = @(x) x + 1;
  passed = {
    "sparse logical, int8 counts",  {sparse([true false; false true]), int8([2 3])}
    "sparse complex, three counts",  {sparse([0 1i; 2 0]), 2, single(3), []}
    "cell of a handle and a struct", {{handle, struct("a", {1, 2})}, [1 2]}
    "struct array, logical counts",  {struct("v", {1, "x", {2}}), [true true]}
    "empty cell, char in a cell",    {cell(0, 2), 2}
  };
  for k = 1:rows (passed)
    [label, inputs] = passed{k, :};
    got = tilearray (inputs{:});
    same = iscell (got) && numel (got{1}) == numel (inputs) && got{2} == 1;
    for j = 1:numel (inputs)
      same = same && isequal (got{1}{j}, inputs{j}) && strcmp (class (got{1}{j}), class (inputs{j})) ...
             && issparse (got{1}{j}) == issparse (inputs{j}) && iscomplex (got{1}{j}) == iscomplex (inputs{j});
    end
    check_true (same, [label ": xtilearray receives the very inputs"]);
  end
  first = tilearray ({1}, 2);
  check_true (first{2} == 1, "xtilearray is asked for the one result");
  check_error (@() ask (2, "tilearray", {1}, 2), "tilearray: asked for 2 results, but it gives 1", ...
               "asked for two results, tilearray refuses before xtilearray is called", "tilearray:outputCount");
  tilearray ({1}, 2);
  check_true (iscell (ans) && ans{2} == 1, "asked for no result, xtilearray is asked for one, which sets ans");
unwind_protect_cleanup
  rmpath (probe_dir);
  confirm_recursive_rmdir (false, "local");
  rmdir (probe_dir, "s");
end_unwind_protect

% More results than a plug-in gives are refused before any work, whatever
% the inputs: in the fallback to xtilearray as on the numeric path, and
% before the inputs are checked.
too_many = {
  "tilearray, two results",            @() ask (2, "tilearray", 1, 2),               2, "tilearray", 1
  "tilearray of a cell, three results", @() ask (3, "tilearray", {1}, 2),            3, "tilearray", 1
  "tilearray without inputs, two",     @() ask (2, "tilearray"),                     2, "tilearray", 1
  "unitsum, three results",            @() ask (3, "unitsum", 1),                    3, "unitsum", 2
  "unitsum of int8, three results",    @() ask (3, "unitsum", int8 (1)),             3, "unitsum", 2
  "chainsweep, seven",                 @() ask (7, "chainsweep", prior, A, e, K, T), 7, "chainsweep", 6
  "chainsweep without inputs, seven",  @() ask (7, "chainsweep"),                    7, "chainsweep", 6
};
for k = 1:rows (too_many)
  [label, call, asked, name, gives] = too_many{k, :};
  check_error (call, sprintf ("%s: asked for %d results, but it gives %d", name, asked, gives), label, ...
               [name ":outputCount"]);
end
% Output slots otherwise: max(nargout, 1) of them.
unitsum ([1 3]);
check_bits (ans, [0.25 0.75], "unitsum asked for no result sets ans");
chainsweep (prior, A, e, K, T);
check_bits (ans, want{1}, "chainsweep asked for no result sets ans to alpha");
check_bits (nthargout (2, @unitsum, [1 3]), 4, "unitsum's second result alone");

% Results are values of their own, whatever storage the inputs had: changing
% one changes no input, and an input is tiled as Octave would index it.
inputs = {
  "matrix",  magic(3)
  "scalar",  7
  "range",   1:4
  "logical", [true false true]
  "char",    "ab"
  "int16",   int16([-3 4])
  "complex", [1+2i 3-4i]
  "single",  single([0.5 2])
};
for k = 1:rows (inputs)
  [label, source] = inputs{k, :};
  kept = source;
  tiled = tilearray (source, [1 2]);
  check_bits (tiled, [source source], [label ": tiled once down, twice across"]);
  tiled(1) = tiled(end);
  copy = tilearray (source, [1 1]);
  copy(end) = copy(1);
  check_bits (source, kept, [label ": the input is unchanged by changes to the results"]);
end
values = [1 2 3];
[B, s] = unitsum (values);
B(1) = 99;
check_bits (values, [1 2 3], "unitsum's input is unchanged by a change to its result");

% Errors are Octave's own: the message once, the host's refusals identified.
try
  tilearray (1);
  check_true (false, "tilearray (1): no error");
catch err
  check_true (strcmp (err.message, "Usage: tilearray(A, [M N ...])") && strcmp (err.identifier, "tilearray:usage"), ...
              sprintf ("tilearray (1): the usage message once, identified: '%s' '%s'", err.message, err.identifier));
end
try
  unitsum (int8 (1));
  check_true (false, "unitsum (int8 (1)): no error");
catch err
  check_true (numel (strfind (err.message, "unitsum")) == 1, ...
              sprintf ("unitsum (int8 (1)): the function named once: '%s'", err.message));
end
try
  tilearray (zeros (0, 3e9), 1);
  check_true (false, "a source beyond 32-bit extents: no error");
catch err
  check_true (strcmp (err.identifier, "tilearray:range") && ! isempty (strfind (err.message, "32-bit range")), ...
              sprintf ("a source beyond 32-bit extents: '%s' '%s'", err.identifier, err.message));
end

% help prints the text of the help file beside the plug-in.
for name = plugin_names ()
  help_file = fullfile (fileparts (which (name{1})), [name{1} ".m"]);
  lines = strsplit (fileread (help_file), "\n");
  % The leading comment block; help leaves out the test and demo blocks (%!).
  comment = lines(1:find (! strncmp (lines, "%", 1) | strncmp (lines, "%!", 2), 1) - 1);
  text = strjoin (cellfun (@(line) line(2:end), comment, "UniformOutput", false), "\n");
  check_true (! isempty (strfind (evalc (sprintf ("help %s", name{1})), text)), ...
              sprintf ("help %s prints %s", name{1}, help_file));
end

check_finish ();
