% Run in a process whose address space is capped at about 1.5 GB: calls that
% need more end in an identified error that names the function once, and the
% session goes on with its inputs intact, what the failed calls made released
% and the next calls working. Wherever the memory runs out: in the plug-in's
% own requests, in the host's creations, in Octave's MEX layer (.mex), in a
% function called back, or as a complex result's parts are combined at
% hand-over. Scalars are read from their first element, whatever the storage.
check_reset ();

[~, ~, form] = fileparts (which ("tilearray"));
% One thread: what a call takes of the address space is then the same on every machine.
setenv ("TILESWEEP_THREADS", "1");
% Each plug-in loaded, so that the room a call leaves is the call's alone.
tilearray (1, 1);
tilearray ({1}, 1);
unitsum (1);
chainsweep (1, [], 1, 1, 1);

function bytes = room ()
  % What the capped address space still has room for, in bytes.
  status = fileread ("/proc/self/status");
  used = str2double (regexp (status, 'VmSize:\s*(\d+)', "tokens", "once"){1}) * 1024;
  limits = fileread ("/proc/self/limits");
  bytes = str2double (regexp (limits, 'Max address space\s+(\d+)', "tokens", "once"){1}) - used;
end

function check_out_of_memory (call, name, label)
  % The call fails with name's identified error, and what it made is released.
  want = sprintf ("%s: out of memory or dimension too large for Octave's index type", name);
  before = room ();
  try
    call ();
    check_true (false, sprintf ("%s: no error", label));
  catch err
    check_true (strcmp (err.message, want) && strcmp (err.identifier, [name ":outOfMemory"]), ...
                sprintf ("%s: '%s' '%s'", label, err.identifier, err.message));
  end
  check_true (room () > before - 16e6, sprintf ("%s: what the failed call made is released (%.0f MB kept)", ...
                                                label, (before - room ()) / 1e6));
end

check_out_of_memory (@() tilearray (int8 (1), [2^31 - 1, 1]), "tilearray", "tilearray, a 2 GB result");
check_bits (tilearray (int8 ([1 2]), [1 2]), int8 ([1 2 1 2]), "tilearray works afterwards");

% Beside 600 MB held, the real part's 400 MB fits and the imaginary part's does not.
held = ones (75e6, 1);
source = complex (single (1), single (-2));
check_out_of_memory (@() tilearray (source, [1e8, 1]), "tilearray", "tilearray, a complex result's second part");
check_bits (source, complex (single (1), single (-2)), "the complex source is intact");
clear held;

A = ones (1e8, 1);   % 800 MB, whose copy does not fit beside it
check_out_of_memory (@() unitsum (A), "unitsum", "unitsum, copying 800 MB");
check_true (all (A == 1) && numel (A) == 1e8, "the input is intact");
clear A;
[B, s] = unitsum ([1 3]);
check_bits ({B, s}, {[0.25 0.75], 4}, "unitsum works afterwards");

function all_six_results (varargin)
  results = cell (1, 6);
  [results{:}] = chainsweep (varargin{:});
end

% 640 MB of inputs; the six results of 320 MB each do not fit beside them.
T = 4e7;
transition = ones (1, T - 1);
emission = ones (1, T);
check_out_of_memory (@() all_six_results (1, transition, emission, 1, T), "chainsweep", "chainsweep, six long results");
check_true (all (transition == 1) && numel (transition) == T - 1 && all (emission == 1) && numel (emission) == T, ...
            "chainsweep's inputs are intact");
clear transition emission;
results = cell (1, 6);
[results{:}] = chainsweep ([0.5 0.5], [0.9 0.1 0.2 0.8], [1 2; 3 4], 2, 2);
check_true (all (cellfun (@(r) isa (r, "double") && all (isfinite (r(:))), results)), "chainsweep works afterwards");

% Sized to the room left, so that the memory runs out at one step of each
% call. A complex input of n x n, whose parts as the interface has them take
% its size again: with 2.5 times its size left beside it, the input's parts
% and the result's fit, and their combination into Octave's interleaved
% storage at hand-over does not.
n = floor (sqrt (room () / 3.5 / 16));
X = complex (rand (n), 1);
check_out_of_memory (@() tilearray (X, [1 1]), "tilearray", "tilearray, combining a complex result");
check_true (isequal (size (X), [n n]) && all (imag (X(:)) == 1) && all (real (X(:)) < 1), "the complex input is intact");
clear X;
% unitsum's result is a copy of its input: with 1.5 times its size left, it fits and its combination does not.
n = floor (sqrt (room () / 2.5 / 16));
X = complex (rand (n), 1);
check_out_of_memory (@() unitsum (X), "unitsum", "unitsum, combining a complex result");
check_true (isequal (size (X), [n n]) && all (imag (X(:)) == 1) && all (real (X(:)) < 1), "the complex input is intact");
clear X;

% A complex input that fits alone: its parts do not (in the .mex form,
% Octave's MEX layer makes them; in the .oct form, the host).
n = floor (sqrt (room () / 1.8 / 16));
X = complex (ones (n), 2);
check_out_of_memory (@() tilearray (X, [1 1 2]), "tilearray", "tilearray, the parts of a complex input");
check_true (isequal (size (X), [n n]) && all (X(:) == complex (1, 2)), "the complex input is intact");
clear X;

% A range whose values, which the plug-in reads, do not fit.
values = ceil (1.25 * room () / 8);
transition = 1:values;
check_out_of_memory (@() chainsweep ([0.5 0.5], transition, ones (2, 3), 2, 3), "chainsweep", ...
                     "chainsweep, the values of a range");
check_true (numel (transition) == values && transition(end) == values, "the range is intact");
clear transition;

% A result that fits once and not twice: the .mex form copies it into an
% Octave value (inside the call, where the error is the plug-in's), the .oct
% form hands it over as it is.
values = floor (room () / 2.5 / 8);
column = (1:values)';
try
  tiled = tilearray (column, [1 1]);
  check_true (strcmp (form, ".oct") && isequal (tiled, column), "a result copied at hand-over: the .oct form copies none");
  clear tiled;
catch err
  check_true (strcmp (form, ".mex") && strcmp (err.identifier, "tilearray:outOfMemory"), ...
              sprintf ("a result copied at hand-over: '%s' '%s'", err.identifier, err.message));
end
check_true (numel (column) == values && column(end) == values, "the column is intact");
clear column;

% Memory that runs out in the function called back (xtilearray, indexing 4 GB of cells).
check_out_of_memory (@() tilearray ({1}, [1 2^29]), "tilearray", "tilearray, out of memory in xtilearray");
check_bits (tilearray ({1}, [1 2]), {1, 1}, "the fallback works afterwards");

% K and T are read from their first element alone, whatever their storage:
% none of these values could be built whole here. Past 2^31 - 1 values,
% more than the 32-bit interface counts, they are refused at once, unbuilt.
lazy_index = find (true (1, 1e8));   % 800 MB of indices, as many again as doubles
scalars = {
  "K a range of 10^9 values",         {1, [], 1, 1:1e9, 1},                       ""
  "T a diagonal matrix of 10^10",     {1, [], 1, 1, eye(1e5)},                    "chainsweep:size"
  "K a permutation matrix of 10^10",  {1, [], 1, eye(1e5)(:, [2 1 3:1e5]), 1},    "chainsweep:size"
  "K a lazy index of 10^8",           {1, [], 1, lazy_index, 1},                  ""
};
for k = 1:rows (scalars)
  [label, inputs, refusal] = scalars{k, :};
  try
    [alpha, scale] = chainsweep (inputs{:});
    check_true (isempty (refusal) && (isequal (scale, 1) || (isempty (alpha) && numel (scale) == 1)), label);
  catch err
    check_true (strcmp (err.identifier, refusal), sprintf ("%s: '%s' '%s'", label, err.identifier, err.message));
  end
end
clear lazy_index scalars inputs;

% What the failed calls made is released: a 500 MB result, and in the .mex
% form its copy, fit only without the 400 MB part the complex call had made.

big = tilearray (int8 ([3 4]), [1, 2.5e8]);
check_true (numel (big) == 5e8 && big(1) == 3 && big(2) == 4 && big(end) == 4, "a large result fits afterwards");
clear big;

% An empty result whose other extents multiply past Octave's index type
% fails as Octave fails to take such a result from a MEX file, in either form.
try
  tilearray (1, [1 1 0 3e4 2e4 3e4 7e4 3e4]);
  check_true (false, "extents past the index type: no error");
catch err
  check_true (strcmp (err.identifier, "Octave:bad-alloc") && ...
              strcmp (err.message, "out of memory or dimension too large for Octave's index type"), ...
              sprintf ("extents past the index type: '%s' '%s'", err.identifier, err.message));
end
check_bits (tilearray (int8 ([1 2]), [1 2]), int8 ([1 2 1 2]), "tilearray works afterwards");
check_finish ();
