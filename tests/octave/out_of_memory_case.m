% Run in a process whose address space is capped at about 1.5 GB: calls that
% need more end in an identified error that names the function once, and the
% session goes on with its inputs intact, what the failed calls made released
% and the next calls working.
check_reset ();

[~, ~, form] = fileparts (which ("tilearray"));

function check_out_of_memory (call, name, label, form)
  want = sprintf ("%s: out of memory or dimension too large for Octave's index type", name);
  identifiers = {[name ":outOfMemory"]};
  try
    call ();
    check_true (false, sprintf ("%s: no error", label));
  catch err
    check_true (strcmp (err.message, want) && any (strcmp (err.identifier, identifiers)), ...
                sprintf ("%s: '%s' '%s'", label, err.identifier, err.message));
  end
end

check_out_of_memory (@() tilearray (int8 (1), [2^31 - 1, 1]), "tilearray", "tilearray, a 2 GB result", form);
check_bits (tilearray (int8 ([1 2]), [1 2]), int8 ([1 2 1 2]), "tilearray works afterwards");

% Beside 600 MB held, the real part's 400 MB fits and the imaginary part's does not.
held = ones (75e6, 1);
source = complex (single (1), single (-2));
check_out_of_memory (@() tilearray (source, [1e8, 1]), "tilearray", "tilearray, a complex result's second part", form);
check_bits (source, complex (single (1), single (-2)), "the complex source is intact");
clear held;

A = ones (1e8, 1);   % 800 MB, whose copy does not fit beside it
check_out_of_memory (@() unitsum (A), "unitsum", "unitsum, copying 800 MB", form);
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
check_out_of_memory (@() all_six_results (1, transition, emission, 1, T), "chainsweep", "chainsweep, six long results", form);
check_true (all (transition == 1) && numel (transition) == T - 1 && all (emission == 1) && numel (emission) == T, ...
            "chainsweep's inputs are intact");
clear transition emission;
results = cell (1, 6);
[results{:}] = chainsweep ([0.5 0.5], [0.9 0.1 0.2 0.8], [1 2; 3 4], 2, 2);
check_true (all (cellfun (@(r) isa (r, "double") && all (isfinite (r(:))), results)), "chainsweep works afterwards");

% What the failed calls made is released: a 500 MB result, and in the .mex
% form its copy, fit only without the 400 MB part the complex call had made.
big = tilearray (int8 ([3 4]), [1, 2.5e8]);
check_true (numel (big) == 5e8 && big(1) == 3 && big(2) == 4 && big(end) == 4, "a large result fits afterwards");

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
