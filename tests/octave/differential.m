function mismatches = differential (seconds, seed, mex_dir)
  % mismatches = differential (seconds, seed, mex_dir)
  %
  % Random calls of each plug-in, valid and invalid, each
  % made twice: into the plug-ins that the path finds under their own names,
  % and into copies of the .mex files of mex_dir under other names
  % (chainsweep_mex.mex, ...), which Octave's MEX loader opens beside them.
  % Both must end alike: equal results bit for bit (class, size, sparsity,
  % complexity, the bits of every real and imaginary part, cells and structs
  % element by element), or equal errors (message and identifier); and
  % neither may change an input. Runs for about SECONDS seconds from SEED
  % (one seed, one sequence of calls: a mismatch at call n comes back at call
  % n), prints the figures and the first mismatches, and exits with status 1
  % if there was any.
  % Every plug-in of source/mex/plugins.txt, each with its random inputs
  % from the function <name>_inputs below.
  names = plugin_names ();
  % The most results each gives, as its refusal of more says; more are
  % asked for now and then.
  most_outputs = struct ();
  for k = 1:numel (names)
    most_outputs.(names{k}) = outputs_given (names{k});
  end
  copies = tempname ();
  mkdir (copies);
  for k = 1:numel (names)
    copyfile (fullfile (mex_dir, [names{k} ".mex"]), fullfile (copies, [names{k} "_mex.mex"]));
  end
  addpath (copies);
  printf ("differential: seed %d, %g s\n", seed, seconds);
  for k = 1:numel (names)
    printf ("  %-10s  %s\n  %-10s  %s\n", names{k}, which (names{k}), "", which ([names{k} "_mex"]));
  end
  fflush (stdout);   % the seed is known even if a call takes the session down

  rand ("twister", seed);
  randn ("twister", seed);
  figures = zeros (numel (names), 4);   % calls, results, errors, mismatches
  shown = 0;
  calls = 0;
  started = tic ();
  unwind_protect
    while (toc (started) < seconds)
      calls += 1;
      which_plugin = randi (numel (names));
      name = names{which_plugin};
      args = random_inputs (name);
      if (numel (args) > 1 && rand () < 0.05 && ! any (cellfun (@is_huge, args)))
        % One value passed twice; not into K or T, which a data input could
        % make a huge count, nor where it would make a huge tiling, nor a
        % value whose elements must never be built.
        aliased = args;
        targets = merge (any (strcmp (name, {"chainsweep", "chainpath"})), min (numel (args), 3), numel (args));
        aliased{randi (targets)} = args{randi (numel (args))};
        if (! (strcmp (name, "tilearray") && maybe_huge (aliased)))
          args = aliased;
        end
      end
      nout = output_count (most_outputs.(name));

      before = fingerprint (args);
      native = call_plugin (name, args, nout);
      native_kept = same_bytes (fingerprint (args), before);
      other = call_plugin ([name "_mex"], args, nout);
      other_kept = same_bytes (fingerprint (args), before);
      % The host's own errors name the file called.
      other.message = strrep (other.message, [name "_mex"], name);
      other.identifier = strrep (other.identifier, [name "_mex"], name);

      problem = compare_outcomes (native, other);
      if (! native_kept)
        problem = [problem "; the first form changed an input"];
      end
      if (! other_kept)
        problem = [problem "; the .mex form changed an input"];
      end
      row = [1, !native.failed, native.failed, !isempty(problem)];
      figures(which_plugin, :) += row;
      if (! isempty (problem) && shown < 20)
        shown += 1;
        printf ("MISMATCH at call %d: [%d outputs] = %s (%s)\n  %s\n", calls, nout, name, describe (args), problem);
      end
    end
  unwind_protect_cleanup
    rmpath (copies);
    clear (strcat (names, "_mex"){:});
    confirm_recursive_rmdir (false, "local");
    rmdir (copies, "s");
  end_unwind_protect

  printf ("%-10s %8s %8s %8s %10s\n", "plug-in", "calls", "results", "errors", "mismatches");
  for k = 1:numel (names)
    printf ("%-10s %8d %8d %8d %10d\n", names{k}, figures(k, :));
  end
  printf ("%-10s %8d %8d %8d %10d   (seed %d, %.0f s)\n", "all", sum (figures, 1), seed, toc (started));
  mismatches = sum (figures(:, 4));
  if (mismatches > 0)
    exit (1);
  end
end

% ---- Making the calls and comparing what they gave ----

function outcome = call_plugin (name, args, nout)
  % Results in the slots asked for (ans when none is asked for), or the error.
  outcome = struct ("failed", false, "message", "", "identifier", "", "results", {{}});
  try
    if (nout == 0)
      clear ans;
      feval (name, args{:});
      if (exist ("ans", "var"))
        outcome.results = {ans};
      end
    else
      % Named outputs, as a caller writes them: a slot the plug-in left
      % empty is an error here, where a list of cell elements would take it
      % in silently.
      switch (nout)
        case 1
          r1 = feval (name, args{:});
          outcome.results = {r1};
        case 2
          [r1, r2] = feval (name, args{:});
          outcome.results = {r1, r2};
        case 3
          [r1, r2, r3] = feval (name, args{:});
          outcome.results = {r1, r2, r3};
        case 4
          [r1, r2, r3, r4] = feval (name, args{:});
          outcome.results = {r1, r2, r3, r4};
        case 5
          [r1, r2, r3, r4, r5] = feval (name, args{:});
          outcome.results = {r1, r2, r3, r4, r5};
        case 6
          [r1, r2, r3, r4, r5, r6] = feval (name, args{:});
          outcome.results = {r1, r2, r3, r4, r5, r6};
        otherwise
          [r1, r2, r3, r4, r5, r6, r7] = feval (name, args{:});
          outcome.results = {r1, r2, r3, r4, r5, r6, r7};
      end
    end
  catch err
    outcome.failed = true;
    outcome.message = err.message;
    outcome.identifier = err.identifier;
  end
end

function problem = compare_outcomes (a, b)
  problem = "";
  if (a.failed != b.failed)
    if (a.failed)
      problem = sprintf ("the first form failed ('%s'), the .mex form did not", a.message);
    else
      problem = sprintf ("the .mex form failed ('%s'), the first form did not", b.message);
    end
  elseif (a.failed)
    if (! strcmp (a.message, b.message) || ! strcmp (a.identifier, b.identifier))
      problem = sprintf ("errors differ: '%s' (%s) against '%s' (%s)", a.message, a.identifier, ...
                         b.message, b.identifier);
    end
  elseif (numel (a.results) != numel (b.results))
    problem = sprintf ("%d results against %d", numel (a.results), numel (b.results));
  else
    for k = 1:numel (a.results)
      if (! same_bytes (fingerprint (a.results{k}), fingerprint (b.results{k})))
        problem = sprintf ("result %d differs: %s against %s%s", k, describe (a.results(k)), ...
                           describe (b.results(k)), first_difference (a.results{k}, b.results{k}));
        return;
      end
    end
  end
end

function text = first_difference (a, b)
  % Where two full arrays of one class and size first differ: (real, imaginary) in hex.
  text = "";
  if (isfloat (a) && strcmp (class (a), class (b)) && isequal (size (a), size (b)) && ! issparse (a) && ! issparse (b))
    bits = merge (isa (a, "single"), "uint32", "uint64");
    differ = find (typecast (real (a(:)), bits) != typecast (real (b(:)), bits) ...
                   | typecast (imag (a(:)), bits) != typecast (imag (b(:)), bits), 1);
    if (! isempty (differ))
      text = sprintf (", first at element %d: (%s, %s) against (%s, %s)", differ, num2hex (real (a(differ))), ...
                      num2hex (imag (a(differ))), num2hex (real (b(differ))), num2hex (imag (b(differ))));
    end
  end
end

function f = fingerprint (x)
  % Everything that tells two values apart, as one column of bytes that
  % shares no data with x: class, size, sparsity, complexity, the pattern of
  % a sparse array, the bytes of the real and imaginary parts; cells and
  % structs member by member.
  if (iscell (x))
    members = cellfun (@fingerprint, x(:), "UniformOutput", false);
    f = vertcat (header ("cell", x, ""), members{:});
  elseif (isstruct (x))
    f = [header("struct", x, strjoin (fieldnames (x)', ",")); fingerprint(struct2cell (x))];
  elseif (is_huge (x))
    % Its first and last elements alone.
    ends = [];
    if (numel (x) > 0)
      ends = double ([first_element(x) last_element(x)]);
    end
    f = [header(class (x), x, "huge"); typecast(ends, "uint8")(:)];
  elseif (isnumeric (x) || islogical (x) || ischar (x))
    if (issparse (x))
      [rows_of, columns_of, values] = find (x);
      values = values(:);
      pattern = typecast ([rows_of(:); columns_of(:)], "uint8")(:);
    else
      values = x(:);
      pattern = zeros (0, 1, "uint8");
    end
    if (islogical (values) || ischar (values))
      parts = uint8 (values);
    else
      parts = [typecast(real (values), "uint8")(:); typecast(imag (values), "uint8")(:)];
    end
    flags = sprintf ("sparse %d complex %d stored %d", issparse (x), iscomplex (x), numel (values));
    f = [header(class (x), x, flags); pattern; parts];
  elseif (is_function_handle (x))
    f = header ("function_handle", x, func2str (x));
  else
    f = header (class (x), 1, "");
  end
end

function huge = is_huge (x)
  % A value whose elements must never be built: lazy storage of many, or an
  % empty array whose extents pass the interface's 32-bit range.
  huge = (isnumeric (x) || islogical (x)) && ! issparse (x) && (numel (x) > 1e6 || any (size (x) > 2^31 - 1));
end

% An element indexed as its storage keeps it without being built: a range as
% a vector, a diagonal or permutation matrix by row and column.
function e = first_element (x)
  if (isvector (x))
    e = x(1);
  else
    e = x(1, 1);
  end
end

function e = last_element (x)
  if (isvector (x))
    e = x(end);
  else
    e = x(end, end);
  end
end

function h = header (kind, x, detail)
  h = uint8 (sprintf ("<%s %s %s>", kind, mat2str (size (x)), detail))';
end

function same = same_bytes (a, b)
  same = numel (a) == numel (b) && all (a == b);
end

function text = describe (args)
  % Class and size of each value, for a mismatch's report.
  parts = cell (1, numel (args));
  for k = 1:numel (args)
    x = args{k};
    kind = class (x);
    if (issparse (x))
      kind = ["sparse " kind];
    end
    if (isnumeric (x) && iscomplex (x))
      kind = ["complex " kind];
    end
    parts{k} = sprintf ("%s %s", kind, strjoin (arrayfun (@num2str, size (x), "UniformOutput", false), "x"));
    if (isnumeric (x) && numel (x) <= 6)
      parts{k} = [parts{k} " " mat2str(double (real (x(:)')), 17)];
    end
  end
  text = strjoin (parts, ", ");
end

% ---- Random calls ----

% The most results the plug-in name gives: the count its refusal of 99
% names ("... gives N"), which every plug-in raises before it reads an input.
function most = outputs_given (name)
  outputs = cell (1, 99);
  message = "";
  try
    [outputs{:}] = feval (name);
  catch err
    message = err.message;
  end
  count = regexp (message, "gives (\\d+)$", "tokens", "once");
  if (isempty (count))
    error ("differential: %s did not refuse 99 results saying how many it gives (%s)", name, message);
  end
  most = str2double (count{1});
end

% Random inputs, valid and invalid, of the plug-in name: <name>_inputs ().
function args = random_inputs (name)
  try
    args = feval ([name "_inputs"]);
  catch err
    if (strcmp (err.identifier, "Octave:undefined-function") && ! isempty (strfind (err.message, [name "_inputs"])))
      error ("differential: no random inputs for %s: write %s_inputs in differential.m", name, name);
    end
    rethrow (err);
  end
end

function n = output_count (most)
  % Mostly 0 to the most outputs the plug-in gives, now and then up to 7.
  if (rand () < 0.8)
    n = randi ([0 most]);
  else
    n = randi ([0 7]);
  end
end

function v = edge_values (n)
  edges = [0, -0, NaN, Inf, -Inf, 1, -1, 2, 3, 2.9, -2.9, 0.5, -0.5, 2^31, -2^31, 2^31 - 1, -2^31 - 1, ...
           1e300, -1e300, realmax, 4.9406564584124654e-324, 1e-310, 2^-1074 * 3, ...
           hex2num("7ff0000000000123"), hex2num("fff8000000000000")];
  v = edges(randi (numel (edges), 1, n));
end

function v = random_values (n)
  % A row of n doubles: probabilities, signed values over many scales, whole
  % numbers, or any of these with edge values among them.
  switch (randi (4))
    case 1
      v = rand (1, n);
    case 2
      v = randn (1, n) .* 10 .^ randi ([-5 5], 1, n);
    case 3
      v = randi ([-3 9], 1, n);
    otherwise
      v = rand (1, n);
      at = rand (1, n) < 0.3;
      v(at) = edge_values (nnz (at));
  end
end

function dims = random_dims (max_rank, max_extent)
  dims = randi (max_extent + 1, 1, randi ([2 max_rank])) - 1;
  % Empty extents now and then, not half the time.
  dims(dims == 0 & rand (size (dims)) < 0.7) = 1;
end

function x = random_dense (class_name, dims, complex_part)
  n = prod (dims);
  switch (class_name)
    case "char"
      x = char (randi ([0 255], 1, n));
    case "logical"
      x = rand (1, n) < 0.5;
    case {"double", "single"}
      x = cast (random_values (n), class_name);
      if (complex_part)
        x = complex (x, cast (random_values (n), class_name));
      end
    otherwise
      % Integer classes saturate and take NaN as 0.
      x = cast (random_values (n) .* 10 .^ randi ([0 12]), class_name);
  end
  x = reshape (x, dims);
end

function x = random_source ()
  % Any value a caller might pass: mostly full numeric arrays of every class,
  % then sparse, cell and struct arrays, function handles, now and then an object.
  dense_classes = {"double", "double", "double", "single", "int8", "uint8", "int16", "uint16", ...
                   "int32", "uint32", "int64", "uint64", "char", "logical"};
  r = rand ();
  if (r < 0.02)
    x = huge_storage ();
  elseif (r < 0.08)
    x = special_storage ();
  elseif (r < 0.70)
    x = random_dense (dense_classes{randi(numel (dense_classes))}, random_dims (5, 3), rand () < 0.25);
  elseif (r < 0.82)
    dims = random_dims (2, 4);
    x = random_dense ("double", dims, rand () < 0.3) .* (rand (dims) < 0.5);
    if (rand () < 0.2)
      x = x != 0;
    end
    x = sparse (x);
  elseif (r < 0.90)
    x = cell (random_dims (3, 2));
    for k = 1:numel (x)
      x{k} = random_dense ("double", random_dims (2, 2), false);
    end
  elseif (r < 0.97)
    x = struct ("a", num2cell (random_dense ("double", random_dims (3, 2), false)), "b", "text");
  elseif (r < 0.995)
    x = @sin;
  else
    x = containers.Map ();
  end
end

function x = special_storage ()
  % Values that Octave keeps in storage of their own kind: ranges, diagonal
  % and permutation matrices, lazy indices.
  switch (randi (6))
    case 1
      x = randi ([-3 3]) : [0.5 1 2](randi (3)) : randi ([-1 8]);
    case 2
      x = eye (randi ([0 4]), randi ([0 4])) * random_values (1);
    case 3
      x = single (eye (randi (4)) * 2.5);
    case 4
      x = eye (randi (3)) * (1 + 2i);
    case 5
      n = randi (5);
      x = eye (n)(randperm (n), :);
    otherwise
      x = find (rand (1, randi (8)) < 0.5);
  end
end

function x = huge_storage ()
  % Values a call may pass but whose elements no host may build: a lazy range
  % and empty arrays with extents beyond the interface's 32-bit range. Every
  % plug-in refuses them before it reads a value.
  switch (randi (4))
    case 1
      x = 1:2^31;
    case 2
      x = zeros (0, 3e9);
    case 3
      x = zeros (3e9, 0);
    otherwise
      x = zeros (1, 0, 3e9);
  end
end

function x = lazy_count (n)
  % A count n kept in storage of many values, of which only the first is read.
  switch (randi (4))
    case 1
      x = n:(n + 1e9);
    case 2
      x = eye (1e5) * n;
    case 3
      x = [n, zeros(1, 3e6)];   % not lazy: a long row, whose first value alone counts
    otherwise
      x = sparse (1, 1, n, 1e9, 1);
  end
end

function args = chainsweep_inputs ()
  % A model of K states and T steps, its inputs of every length that the
  % recursion accepts, then now and then one input made wrong.
  sizes = [0 1 1 2 2 2 3 3 4 4 5 7 8 8 9 15 16 17 24 31 33 64 70];
  K = sizes(randi (numel (sizes)));
  T = randi (merge (K > 16, 3, 7));
  prior = rand (1, K);
  transition = rand (K, K, T - 1);
  transition = transition ./ sum (transition, 2);
  emission = rand (K, T);
  if (rand () < 0.2)
    % Impossible observations and edge values: NaN and zero sums are not errors.
    at = rand (size (emission)) < 0.2;
    emission(at) = edge_values (nnz (at));
  end
  if (rand () < 0.15 && T > 2)
    transition = transition(:, :, 1);   % one matrix for every step
  end
  if (rand () < 0.3)
    transition = transition(:)';
  end
  if (rand () < 0.1)
    prior = (1:K) / K;           % a range
  end
  if (rand () < 0.1)
    emission = eye (K, T);       % a diagonal matrix: zero columns past K
  end
  if (rand () < 0.2)
    emission = [emission(:); rand(randi (4), 1)];   % more values than are read
  end
  Kin = K + (rand () < 0.2) * 0.9;
  Tin = T + (rand () < 0.2) * 0.5;
  args = {prior, transition, emission, Kin, Tin};
  if (rand () < 0.15)
    values = {"sum", "steps", "SUM", "total", "", 1};
    args = [args, {"xi", values{randi(numel (values))}}];
  end
  if (rand () < 0.1)
    args = [args, arrayfun(@(k) random_source (), 1:randi (2), "UniformOutput", false)];
  end
  if (rand () < 0.4)
    switch (randi (5))
      case 1   % too few inputs
        args = args(1:randi ([0 4]));
      case 2   % K or T not a count, or beyond the range
        bad = {NaN, Inf, -Inf, -1, -0.5, 0.5, 3e9, 2^31, -2^31 - 1, [], {2}, "2", int32(K), single(K), true, ...
               complex(K, 1), sparse(K), [K 5], struct("K", K), @sin};
        which_one = 3 + randi (2);   % K or T
        value = bad{randi (numel (bad))};
        if (rand () < 0.3)
          value = lazy_count (args{which_one});   % a valid count, or a refused sparse one
        end
        % With no states, a valid but huge T would make a huge result.
        huge_steps = which_one == 5 && K == 0 && isnumeric (value) && ! isempty (value) ...
                     && abs (double (real (first_element (value)))) >= 2^10;
        if (! huge_steps)
          args{which_one} = value;
        end
      case 3   % a data input of the wrong kind
        which_one = randi (3);
        kinds = {@(x) single(x), @(x) int32(x), @(x) x > 0.5, @(x) complex(x, 1), @(x) sparse(x), ...
                 @(x) num2cell(x), @(x) struct("x", x), @(x) repmat("a", size (x)), @(x) x(1:end-1)};
        args{which_one} = kinds{randi (numel (kinds))} (args{which_one});
      case 4   % many states or steps, with the data of the small model
        if (rand () < 0.5)
          args{4} = [100 1000 46341 50000 2^31 - 1](randi (5));
        elseif (K > 0)
          args{5} = [1e4 1e6 1e9 2^31 - 1](randi (4));
        end
      otherwise
        which_one = randi (5);
        value = random_source ();
        % A data input is read whole: one whose elements must never be built stays out.
        if (! (which_one <= 3 && is_huge (value)))
          args{which_one} = value;
        end
    end
  end
end

function args = chainpath_inputs ()
  % chainsweep's inputs (whose "xi" chainpath refuses), and now and then
  % "lengths": the steps split into sequences, or a split that is wrong.
  args = chainsweep_inputs ();
  if (rand () < 0.3 && numel (args) >= 5 && isnumeric (args{5}) && isscalar (args{5}) && isreal (args{5}))
    T = fix (double (args{5}));
    if (T >= 1 && T <= 64)
      cuts = sort (randperm (T, randi (T)));
      L = diff ([0, cuts(1:end-1), T]);
      if (rand () < 0.2)
        L(randi (numel (L))) += [-1 1 0.5 NaN](randi (4));
      end
      args = [args, {"lengths", L}];
    end
  end
end

function args = tilearray_inputs ()
  % A source of any kind and counts in one of the call's forms, of any class,
  % mostly small and now and then at the edges of the rules; calls that would
  % make a valid but huge result are drawn again.
  A = random_source ();
  r = rand ();
  for attempt = 1:20
    if (r < 0.05)
      args = {A};
    elseif (r < 0.65)
      switch (randi (6))
        case 1
          counts = random_counts (randi ([0 5]), 1);
        case 2
          counts = random_counts (1, randi ([0 4]));
        case 3
          counts = random_counts (randi (3), randi (3));
        case 4
          counts = random_counts (2, 2, 2);
        case 5
          counts = [];
        otherwise
          counts = zeros (0, randi (4));
      end
      args = {A, counts};
    else
      args = [{A}, arrayfun(@(k) random_counts (1, randi ([0 3])), 1:randi ([2 4]), "UniformOutput", false)];
    end
    if (! maybe_huge (args))
      return;
    end
  end
  args = {A, 1};
end

function counts = random_counts (varargin)
  % Counts of the given extents: mostly 0 to 3, a few at the edges, of any class.
  dims = [varargin{:}];
  if (numel (dims) == 1)
    dims = [1 dims];
  end
  n = prod (dims);
  values = randi ([0 3], 1, n);
  at = rand (1, n) < 0.12;
  edges = [-1, -2.9, 2.9, 0.5, -0.5, NaN, Inf, -Inf, 2^31, -2^31 - 1, -2^31 - 0.9, -2^31, 2^31 - 1, ...
           2^30, 65536, 32768, 1e300];
  values(at) = edges(randi (numel (edges), 1, nnz (at)));
  values = reshape (values, dims);
  r = rand ();
  if (r < 0.05)
    counts = 0:randi ([0 3]);   % a range
  elseif (r < 0.08)
    counts = find (rand (1, 4) < 0.6);   % a lazy index
  elseif (r < 0.6)
    counts = values;
  elseif (r < 0.9)
    classes = {"single", "int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64"};
    counts = cast (values, classes{randi(numel (classes))});
  elseif (r < 0.93)
    counts = values != 0 & ! isnan (values);
  elseif (r < 0.96)
    counts = complex (values, randi (9, dims));
  else
    wrong = {@(x) repmat("2", size (x)), @(x) num2cell(x), @(x) sparse(x), @(x) struct("c", x), @(x) @sin};
    counts = wrong{randi(numel (wrong))} (values(1:min (end, 4)));
  end
end

function huge = maybe_huge (args)
  % Whether the call might succeed with more than a million elements (a few
  % thousand members of a cell or struct): the counts are read as tilearray
  % reads them, and a call that its size rules surely refuse is let through.
  huge = false;
  if (numel (args) < 2)
    return;
  end
  counts = zeros (1, 0);
  for k = 2:numel (args)
    c = args{k};
    if (issparse (c) || ! (isnumeric (c) || islogical (c)))
      return;   % refused
    end
    if (numel (args) == 2)
      extents = size (c);
      taken = c(1:min (prod (extents(2:end)), numel (c)));
      if (numel (taken) == 1)
        taken = [taken taken];
      end
    else
      taken = c;
    end
    counts = [counts, fix(double (real (taken(:)')))];
  end
  if (any (isnan (counts) | counts < -2^31 | counts > 2^31 - 1))
    return;   % refused
  end
  counts = max (counts, 0);
  A = args{1};
  src_dims = size (A);
  rank = max (numel (src_dims), numel (counts));
  src_dims(end+1:rank) = 1;
  counts(end+1:rank) = 1;
  out_dims = src_dims .* counts;
  elements = prod (out_dims);
  if (any (out_dims > 2^31 - 1))
    return;
  end
  if (issparse (A))
    % Indexing builds a subscript for every row and column, even of an empty result.
    huge = elements > 1e6 || max (out_dims) > 1e6;
  elseif (iscell (A) || isstruct (A))
    % Compared member by member: a few thousand at most.
    huge = elements > 2000 && elements <= 2^31 - 1;
  elseif (isnumeric (A) || islogical (A) || ischar (A))
    switch (class (A))
      case {"logical", "char", "int8", "uint8"}
        element_bytes = 1;
      case {"int16", "uint16"}
        element_bytes = 2;
      case {"single", "int32", "uint32"}
        element_bytes = 4;
      otherwise
        element_bytes = 8;
    end
    huge = elements > 1e6 && elements * element_bytes <= 2^31 - 1;
  else
    huge = elements > 1e6;
  end
end

function args = unitsum_inputs ()
  % Mostly a double array, dense or sparse, real or complex, of any shape; now
  % and then no input, another class, or inputs after the first.
  r = rand ();
  if (r < 0.55)
    A = random_dense ("double", random_dims (5, 4), rand () < 0.2);
  elseif (r < 0.65)
    A = random_dense ("double", [randi(300) randi(300)], false);
  elseif (r < 0.8)
    dims = random_dims (2, 6);
    A = sparse (random_dense ("double", dims, rand () < 0.3) .* (rand (dims) < 0.4));
  elseif (r < 0.9)
    A = special_storage ();
  else
    A = random_source ();
  end
  args = {A};
  r = rand ();
  if (r < 0.05)
    args = {};
  elseif (r < 0.15)
    args = [args, arrayfun(@(k) random_source (), 1:randi (3), "UniformOutput", false)];
  end
end

function args = tilesweep_facts_inputs ()
  % Mostly no input, which gives the build's facts (the same in both forms:
  % one build, one machine, one thread count); now and then an input, which
  % is refused.
  if (rand () < 0.8)
    args = {};
  else
    args = {random_dense("double", random_dims (2, 3), false)};
  end
end
