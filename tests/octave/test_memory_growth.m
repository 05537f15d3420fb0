% No memory growth over thousands of calls: rounds of calls to each plug-in in
% the form on the path (valid calls with results of megabytes, refused calls,
% calls handed to xtilearray, 0 to 6 outputs, results left unassigned and
% more outputs than a plug-in gives), with the process's resident size taken
% after a warm-up and again at the end. What one call leaks, thousands leak
% many times over; a plateaued heap does not grow.
check_reset ();

function kb = resident_kb ()
  status = fileread ("/proc/self/status");
  kb = str2double (regexp (status, 'VmRSS:\s*(\d+)', "tokens", "once"){1});
end

function expect_error (call)
  % A refused call must fail; that it fails alike in either form is for the other suites.
  try
    call ();
    error ("memory_growth:no_error", "a refused call succeeded: %s", func2str (call));
  catch err
    if (strcmp (err.identifier, "memory_growth:no_error"))
      rethrow (err);
    end
  end
end

function one_round (model, sources)
  % Valid calls: results of a few megabytes, every output count.
  [a, c, b, d, g, x] = chainsweep (model{:});
  for nout = 0:6
    outputs = cell (1, nout);
    if (nout == 0)
      chainsweep (model{:});
    else
      [outputs{:}] = chainsweep (model{:});
    end
  end
  big = tilearray (sources.dense, [3 3]);
  big = tilearray (sources.complex_single, [1 2 3]);
  big = tilearray (sources.int16, 4, 2);
  tilearray (sources.dense, [2 1]);
  [B, s] = unitsum (sources.dense);
  B = unitsum (sources.complex);
  unitsum (sources.sparse);
  [B, s] = unitsum (sources.sparse, "ignored");

  % Calls handed to xtilearray, and its refusal.
  S = tilearray (sources.sparse, [2 2]);
  C = tilearray (sources.cell, 3, 2);
  tilearray (sources.struct, [1 4]);
  expect_error (@() tilearray (sources.sparse, [1 1 2]));

  % Refused calls, before and after results exist: bad inputs, and more
  % outputs asked for than the plug-in gives.
  expect_error (@() chainsweep (model{1:3}, NaN, model{5}));
  expect_error (@() chainsweep (model{1:2}, model{3}(1:end-1), model{4:5}));
  expect_error (@() chainsweep ());
  expect_error (@() tilearray (sources.dense, NaN));
  expect_error (@() tilearray (sources.dense, {2}));
  expect_error (@() tilearray (1, [2^28 1]));
  expect_error (@() tilearray (@sin, 2));
  expect_error (@() tilearray (sources.dense));
  expect_error (@() unitsum (int8 (sources.dense)));
  expect_error (@() unitsum ());
  try
    [B, s, extra] = unitsum (sources.dense);
  catch
  end
  try
    [T1, T2] = tilearray (sources.dense, [2 2]);
  catch
  end
  try
    [S1, S2] = tilearray (sources.sparse, [2 2]);
  catch
  end
  try
    [o{1:7}] = chainsweep (model{:});
  catch
  end
end

rand ("state", 1);
K = 16; T = 200;
[prior, transition, emission] = random_model (K, T);
model = {prior, transition, emission, K, T};
sources.dense = rand (200, 200);
sources.complex = complex (rand (100, 100), rand (100, 100));
sources.complex_single = single (sources.complex);
sources.int16 = int16 (magic (50));
sources.sparse = sprand (300, 300, 0.05);
sources.cell = num2cell (magic (4));
sources.struct = struct ("v", {1, 2, 3});

warm_up = 100;
rounds = 500;
for k = 1:warm_up
  one_round (model, sources);
end
before = resident_kb ();
for k = 1:rounds
  one_round (model, sources);
end
after = resident_kb ();

% A round makes 34 calls and some 20 MB of results. The heap settles within
% a few hundred kB after the warm-up (the same over three times the rounds);
% a leak of 64 bytes a call would pass the bound.
growth = after - before;
printf ("resident size %d kB after %d warm-up rounds, %d kB after %d more (%+d kB)\n", ...
        before, warm_up, after, rounds, growth);
check_true (growth < 1024, sprintf ("resident size grew by %d kB over %d rounds", growth, rounds));
check_finish ();
