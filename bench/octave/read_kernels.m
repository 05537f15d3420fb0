function k = read_kernels (file)
  % The kernel benchmarks of Google Benchmark's JSON file: maps from a row's
  % name ("chainsweep/K=64/T=10000/kernel") to its fastest time in seconds
  % (time), to its counters at that run (counters), and, for the rows that
  % count items, to their rate at the fastest run (rate). Empty maps when
  % the file does not exist.
  k.time = containers.Map ();
  k.rate = containers.Map ();
  k.counters = containers.Map ();
  if (! exist (file, "file"))
    return;
  end
  data = jsondecode (fileread (file));
  benchmarks = data.benchmarks;
  if (! iscell (benchmarks))
    benchmarks = num2cell (benchmarks);
  end
  medians = containers.Map ();
  for n = 1:numel (benchmarks)
    b = benchmarks{n};
    if (! isfield (b, "aggregate_name"))
      continue;
    end
    name = regexprep (b.run_name, '/repeats:\d+/real_time$', '');
    seconds = b.real_time * unit_seconds (b.time_unit);
    if (strcmp (b.aggregate_name, "min"))
      k.time(name) = seconds;
      k.counters(name) = b;
    elseif (strcmp (b.aggregate_name, "median") && isfield (b, "items_per_second"))
      medians(name) = [b.items_per_second, seconds];
    end
  end
  % A rate at the fastest run: the items per run are the same in every run.
  for name = keys (medians)
    m = medians(name{1});
    k.rate(name{1}) = m(1) * m(2) / k.time(name{1});
  end
end

function s = unit_seconds (unit)
  s = struct ("ns", 1e-9, "us", 1e-6, "ms", 1e-3, "s", 1).(unit);
end
