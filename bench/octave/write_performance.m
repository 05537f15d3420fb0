% write_performance (kernelJson, machineFile, outFile)
% Reads the kernel benchmarks (Google Benchmark's JSON), times the whole
% calls in this Octave, and writes the table of both, with the machine it ran
% on (machineFile: one "name: value" line each), to outFile.
function write_performance (kernelJson, machineFile, outFile)
  kernels = read_kernels (kernelJson);
  calls = whole_calls ();
  out = fopen (outFile, "w");
  if (out < 0)
    error ("write_performance: cannot write %s", outFile);
  end
  unwind_protect
    write_document (out, kernels, calls, fileread (machineFile));
  unwind_protect_cleanup
    fclose (out);
  end_unwind_protect
end

% A map from "row/part" to the fastest time in seconds, and the rates of the peak rows.
function k = read_kernels (file)
  data = jsondecode (fileread (file));
  benchmarks = data.benchmarks;
  if (! iscell (benchmarks))
    benchmarks = num2cell (benchmarks);
  end
  k.time = containers.Map ();
  k.rate = containers.Map ();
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

function write_document (out, k, calls, machine)
  fprintf (out, "# Performance\n\n");
  fprintf (out, "Written by `tools/bench`; every ratio below was measured side by side in one run.\n");
  fprintf (out, "Kernel times are the fastest of five runs (Google Benchmark), whole calls the fastest of\n");
  fprintf (out, "seven rounds in Octave: on a shared machine the fastest run is the least disturbed.\n\n");
  fprintf (out, "## Machine\n\n");
  for line = strsplit (strtrim (machine), "\n")
    fprintf (out, "- %s\n", strtrim (line{1}));
  end
  fprintf (out, "\n");
  write_chainsweep (out, k);
  write_tilearray (out, k);
  write_unitsum (out, k);
  write_calls (out, calls);
  write_notes (out);
end

function write_chainsweep (out, k)
  madd = widest (k, "peak/multiply-add/");
  divide = k.rate("peak/divide/128");
  fprintf (out, "## chainsweep kernel: forwardBackward\n\n");
  fprintf (out, "Bounds: *memory*, one memcpy of the transition array into memory already touched;\n");
  fprintf (out, "*compute*, 3·K²·(T−1) multiplies and adds at %.3g G/s (the core's widest vectors,\n", madd / 1e9);
  fprintf (out, "no FMA).\n");
  fprintf (out, "Goal: kernel ≤ 2 × the larger bound. Beside them, two floors the bounds leave out:\n");
  fprintf (out, "*traffic*, one read pass over the transition array and one memcpy of it, which is what the\n");
  fprintf (out, "recursion must move (the forward and the backward pass each read the array, in opposite\n");
  fprintf (out, "orders, and xi, as large, is written once); *divider*, the K²·(T−1) + 3·K·T true divisions\n");
  fprintf (out, "at %.3g G/s (no vector width multiplies the divider).\n\n", divide / 1e9);
  fprintf (out, "| K | T | kernel ms | memory ms | compute ms | kernel ÷ larger bound | goal | traffic ms |");
  fprintf (out, " divider ms |\n");
  fprintf (out, "|---:|---:|---:|---:|---:|---:|:---|---:|---:|\n");
  for size_case = {[4 100000], [64 10000], [512 200]}
    K = size_case{1}(1); T = size_case{1}(2);
    row = sprintf ("chainsweep/K=%d/T=%d", K, T);
    kernel = k.time([row "/kernel"]);
    memory = k.time([row "/memcpy"]);
    compute = 3 * K^2 * (T - 1) / madd;
    ratio = kernel / max (memory, compute);
    fprintf (out, "| %d | %d | %.2f | %.2f | %.2f | %.2f | %s | %.2f | %.2f |\n", K, T, 1e3 * kernel, ...
             1e3 * memory, 1e3 * compute, ratio, verdict (ratio <= 2, "≤ 2"), 1e3 * k.time([row "/traffic"]), ...
             1e3 * (K^2 * (T - 1) + 3 * K * T) / divide);
  end
  fprintf (out, "\n");
end

function rate = widest (k, prefix)
  rate = 0;
  for bits = [128 256 512]
    name = sprintf ("%s%d", prefix, bits);
    if (isKey (k.rate, name))
      rate = k.rate(name);
    end
  end
end

function write_tilearray (out, k)
  fprintf (out, "## tilearray kernels: tileBlock + replicateInPlace\n\n");
  fprintf (out, "Ratio: kernel time on one thread ÷ one memcpy of the output's bytes into memory already\n");
  fprintf (out, "touched. Goals: ≤ 1.15 for large outputs (1 MiB and 64 MiB), ≤ 2 for the thin shape (a\n");
  fprintf (out, "million columns of three elements); none is set for the 1 KiB outputs. *All cores*: the\n");
  fprintf (out, "same on every core ÷ the same one-thread memcpy; goal ≤ 0.6 for the 64 MiB outputs on at\n");
  fprintf (out, "least 4 cores.\n\n");
  fprintf (out, "| class | source by counts | output bytes | kernel µs | memcpy µs | ratio | goal | all cores µs | all cores ÷ memcpy | goal |\n");
  fprintf (out, "|:---|:---|---:|---:|---:|---:|:---|---:|---:|:---|\n");
  shapes = {"square-3x3/1KiB", "square by [3 3]", NaN, NaN; "square-3x3/1MiB", "square by [3 3]", 1.15, NaN; ...
            "square-3x3/64MiB", "square by [3 3]", 1.15, 0.6; "row-1e6-3x1", "1×10^6 row by [3 1]", 2, NaN; ...
            "column-1x1x500/1MiB", "column by [1 1 500]", 1.15, NaN; ...
            "column-1x1x500/64MiB", "column by [1 1 500]", 1.15, 0.6};
  for class = {"int8", "double"}
    for s = 1:rows (shapes)
      row = sprintf ("tilearray/%s/%s", class{1}, shapes{s, 1});
      kernel = k.time([row "/kernel"]);
      allCores = k.time([row "/kernel-all-cores"]);
      memcpyTime = k.time([row "/memcpy"]);
      ratio = kernel / memcpyTime;
      fprintf (out, "| %s | %s | %s | %.3g | %.3g | %.2f | %s | %.3g | %.2f | %s |\n", class{1}, shapes{s, 2}, ...
               size_text (shapes{s, 1}), 1e6 * kernel, 1e6 * memcpyTime, ratio, ...
               goal_text (ratio, shapes{s, 3}, "≤"), 1e6 * allCores, allCores / memcpyTime, ...
               goal_text (allCores / memcpyTime, shapes{s, 4}, "≤"));
    end
  end
  fprintf (out, "\n");
end

function text = size_text (shape)
  parts = strsplit (shape, "/");
  if (numel (parts) > 1)
    text = parts{end};
  else
    text = "3×10^6 elements";
  end
end

function write_unitsum (out, k)
  adds = k.rate("peak/add-chain");
  divide = k.rate("peak/divide/128");
  fprintf (out, "## unitsum passes\n\n");
  fprintf (out, "The host's copy, the sum pass and the division pass, timed directly. Bound: one memcpy,\n");
  fprintf (out, "one read pass and one read-and-write pass over the same bytes. Goal: ≤ 1.3. Beside them\n");
  fprintf (out, "the two floors of the passes themselves: the sum is one chain of dependent adds\n");
  fprintf (out, "(%.3g G/s here, one add waiting on the one before), and every value is truly divided\n", adds / 1e9);
  fprintf (out, "(%.3g G/s).\n\n", divide / 1e9);
  fprintf (out, "*All cores*: the same with the division shared out among every core.\n\n");
  fprintf (out, "| input | kernel µs | bound µs | ratio | goal | sum chain µs | divider µs | all cores µs |\n");
  fprintf (out, "|:---|---:|---:|---:|:---|---:|---:|---:|\n");
  inputs = {"dense-1000", "10^3 doubles", 1e3; "dense-1000000", "10^6 doubles", 1e6; ...
            "dense-10000000", "10^7 doubles", 1e7; "sparse-10000x10000-1pct", "10^4 × 10^4 sparse, 1% stored", 1e6};
  for n = 1:rows (inputs)
    row = ["unitsum/" inputs{n, 1}];
    kernel = k.time([row "/kernel"]);
    bound = k.time([row "/bound"]);
    values = inputs{n, 3};
    fprintf (out, "| %s | %.4g | %.4g | %.2f | %s | %.4g | %.4g | %.4g |\n", inputs{n, 2}, 1e6 * kernel, 1e6 * bound, ...
             kernel / bound, verdict (kernel / bound <= 1.3, "≤ 1.3"), 1e6 * values / adds, 1e6 * values / divide, ...
             1e6 * k.time([row "/kernel-all-cores"]));
  end
  fprintf (out, "\n");
end

function write_calls (out, calls)
  fprintf (out, "## Whole calls in Octave\n\n");
  fprintf (out, "Speed-up: the alternative's time ÷ the plug-in's.\n\n");
  fprintf (out, "| plug-in | case | plug-in | alternative | its time | speed-up | goal |\n");
  fprintf (out, "|:---|:---|---:|:---|---:|---:|:---|\n");
  for c = calls(ismember ({calls.group}, {"chainsweep", "tilearray", "unitsum"}))
    fprintf (out, "| %s | %s | %s | %s | %s | %.3g | %s |\n", c.group, c.name, time_text (c.ours), ...
             c.otherName, time_text (c.other), c.ratio, goal_text (c.ratio, c.goal, "≥"));
  end
  fprintf (out, "\n### Per-call overhead\n\n");
  fprintf (out, "A call on a 1×1 input against a call of a plug-in that does nothing (`bench/donothing.c`).\n\n");
  fprintf (out, "| call | time | do-nothing call | difference |\n");
  fprintf (out, "|:---|---:|---:|---:|\n");
  for c = calls(strcmp ({calls.group}, "overhead"))
    fprintf (out, "| %s | %s | %s | %s |\n", c.name, time_text (c.ours), time_text (c.other), ...
             time_text (c.ours - c.other));
  end
  fprintf (out, "\n### Large results\n\n");
  fprintf (out, "A call that returns 9×10^6 doubles against `zeros (3000)`, which makes as many.\n\n");
  fprintf (out, "| call | time | zeros (3000) | ratio |\n");
  fprintf (out, "|:---|---:|---:|---:|\n");
  for c = calls(strcmp ({calls.group}, "large result"))
    fprintf (out, "| %s | %s | %s | %.2f |\n", c.name, time_text (c.ours), time_text (c.other), c.ours / c.other);
  end
  fprintf (out, "\n");
end

function text = time_text (seconds)
  if (seconds >= 1e-3)
    text = sprintf ("%.3g ms", 1e3 * seconds);
  else
    text = sprintf ("%.3g µs", 1e6 * seconds);
  end
end

function text = goal_text (value, goal, relation)
  if (isnan (goal))
    text = "—";
  elseif (strcmp (relation, "≤"))
    text = verdict (value <= goal, sprintf ("≤ %g", goal));
  else
    text = verdict (value >= goal, sprintf ("≥ %g", goal));
  end
end

function text = verdict (met, goal)
  if (met)
    text = [goal " met"];
  else
    text = [goal " **missed**"];
  end
end

function write_notes (out)
  notes = {
    "## What holds the rows back"
    ""
    "- **chainsweep, every size.** The forward pass reads the transition array from the first"
    "  slice to the last and the backward pass from the last to the first, and xi, as large as"
    "  the array, is written once: the *traffic* column, a read pass and a memcpy of the array,"
    "  is that minimum, and on its own it is already about twice the memory bound, so a"
    "  single-threaded recursion cannot come within 2× of one memcpy. The kernel reads each"
    "  slice where it lies (a working copy would add a pass), sums eight to-states at a time"
    "  with the next columns fetched ahead, and shares one read of each slice between the"
    "  backward and the pairwise pass, with the row-major chain of each pairwise sum and the"
    "  divisions into xi pipelined behind the sweep of the next slices. Above the traffic floor"
    "  remain the reads for ownership of xi's lines, the divider (*divider* column) and, at"
    "  K = 512, the two K × K buffers of pairwise products (2 MiB each), which no longer fit the"
    "  core's cache, so the row-major chain waits on their lines."
    "- **chainsweep, K = 4.** Each step of the forward and of the backward pass is a chain of"
    "  dependent operations (products, K dependent adds, the emission products, K adds for the"
    "  scale, a division), so latency, not bandwidth, sets the time, and the passes run one after"
    "  the other; the divisions alone take most of what the goal allows (the *divider* column"
    "  against twice the *memory* column). The passes are compiled once for each K up to 8, with"
    "  the loops unrolled."
    "- **tilearray, the thin shape.** A million columns of one element, each tiled into three:"
    "  slices this small are laid out through a table of where each of their bytes comes from"
    "  (16-byte shuffles where the CPU has SSSE3, word moves otherwise), not by a memcpy call"
    "  each, so the time is the output's bytes again."
    "- **unitsum.** The passes sit on their own floors: the host's copy, the sum (one chain of"
    "  dependent adds, *sum chain*) and the true divisions (*divider*) add up to the kernel's"
    "  time. For 10^3 values the chain alone is twice the bound; at 10^7 both hide behind memory."
    "- **Whole calls.** Octave copies every result a plug-in hands back into a value of its own:"
    "  `result_adoption` made the usual way costs about twice `zeros`, made as an Octave value"
    "  about as much as `zeros`. That second copy of 72 MB is why tilearray at 1000×1000 by [3 3]"
    "  is slower than indexing, which makes its result once; for chainsweep at K = 256 the"
    "  zero-filled creation of xi (52 MB) and its copy on return are most of the call. The bridge"
    "  cannot hand Octave values instead: an Octave value's data is no block that mxRealloc can"
    "  resize or mxSetData replace, which the interface promises and tilearray's creation relies"
    "  on, and Octave frees only the arrays its own creation functions made (`result_adoption`"
    "  ties its array to a cell that Octave frees). For unitsum on 3×3 the interface's own cost"
    "  per call (see the do-nothing call) is most of the time; on 10^6 values its copy, sum and"
    "  division passes stand against the two passes of `A ./ sum (A(:))`."
    ""
    "Regenerate with `tools/bench` (on a fresh Debian machine it installs what it needs first)."
  };
  fprintf (out, "%s\n", notes{:});
end
