function smoke_tilesweep (where, ext)
  % Checks that the plug-ins a session calls are where/NAME.ext (.mex or .oct),
  % compute what independent oracles compute (bit for bit), refuse bad input
  % with their own messages (named once) while the session goes on, and have
  % their help text. Shared by the tests of every way of installing them.
  names = plugin_names ();
  for k = 1:numel (names)
    [found, ~, found_ext] = fileparts (which (names{k}));
    check_true (strcmp (found, where) && strcmp (found_ext, ext), ...
                sprintf ("%s is %s, not the %s in %s", names{k}, which (names{k}), ext, where));
    usage = evalc (sprintf ("help %s", names{k}));
    check_true (! isempty (strfind (usage, sprintf ("%s (", names{k}))), ...
                sprintf ("help %s prints its call forms", names{k}));
  end

  % Every kernel variant built, and the widest the processor runs chosen.
  check_widest_variant ();

  % chainsweep against the loop reference on a random model.
  rand ("state", 7);
  K = 4; T = 9;
  [prior, A, e] = random_model (K, T);
  want = cell (1, 6); got = cell (1, 6);
  [want{:}] = reference_forward_backward (prior, A, e, K, T);
  [got{:}] = chainsweep (prior, A, e, K, T);
  for k = 1:6
    check_bits (got{k}, want{k}, sprintf ("chainsweep result %d", k));
  end

  % tilearray against indexing with repeated subscripts, and the hand-over of cells.
  cases = {
    single(magic(3)) + 1i*single(eye(3)), {[2 1 3]}
    int16(magic(3)),                      {2, 1, 3}
    uint8([1 2; 3 4]),                    {3}
  };
  for k = 1:rows (cases)
    [source, given] = cases{k, :};
    counts = [given{:}];
    if (numel (given) == 1 && numel (counts) == 1)
      counts = [counts counts];
    end
    subscripts = arrayfun (@(d) mod (0:size (source, d) * counts(d) - 1, size (source, d)) + 1, ...
                           1:numel (counts), "UniformOutput", false);
    check_bits (tilearray (source, given{:}), source(subscripts{:}), sprintf ("tilearray case %d", k));
  end
  check_true (strcmp (fileparts (which ("xtilearray")), where), "xtilearray lies beside tilearray");
  cells = tilearray ({1, "a"}, 2, 3);
  check_true (iscell (cells) && isequal (size (cells), [2 6]) && isequal (cells(2, 5:6), {1, "a"}), ...
              "tilearray hands cells to xtilearray");

  % unitsum against a left-to-right sum and a true division.
  values = [0.1 0.7; 0.2 -0.3; 1e-17 0.4];
  s = 0;
  for v = values(:)'
    s = s + v;
  end
  [B, total] = unitsum (values);
  check_bits (total, s, "unitsum sum");
  check_bits (B, values ./ s, "unitsum scaled copy");
  [B, total] = unitsum (sparse ([0 2; 3 0]));
  check_true (issparse (B) && isequal (B != 0, sparse ([0 1; 1 0])) && total == 5, "unitsum of a sparse matrix");

  bad = {
    "chainsweep without inputs", @() chainsweep (),         "chainsweep: expected five inputs",           "chainsweep:inputCount"
    "tilearray without counts",  @() tilearray (magic (3)), "Usage: tilearray(A, [M N ...])",             "tilearray:usage"
    "unitsum of single",         @() unitsum (single (1)),  "unitsum: the input must be a double array", "unitsum:class"
  };
  for k = 1:rows (bad)
    try
      bad{k, 2} ();
      check_true (false, sprintf ("%s: no error", bad{k, 1}));
    catch err
      check_true (strncmp (err.message, bad{k, 3}, numel (bad{k, 3})), ...
                  sprintf ("%s: message '%s' does not start with '%s'", bad{k, 1}, err.message, bad{k, 3}));
      check_true (strcmp (err.identifier, bad{k, 4}), ...
                  sprintf ("%s: identifier '%s', not '%s'", bad{k, 1}, err.identifier, bad{k, 4}));
    end
  end
  check_true (isequal (unitsum ([1 3]), [0.25 0.75]), "the session goes on after the errors");
end
