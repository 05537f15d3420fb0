% write_performance (kernelJson, machineFile, outFile, plotScript, plotImage, forms)
% Reads the kernel benchmarks (Google Benchmark's JSON: each kernel on one
% thread, and those that split their work on every core as well), times
% the whole calls in this Octave for each of forms (see whole_calls), and
% writes the goal tables, the tables of both and the notes on what holds each
% row back, with the machine it ran on (machineFile: one "name: value" line
% each), to outFile. plotScript is a gnuplot script that draws the whole-call
% speed-ups into plotImage, which outFile shows.
function write_performance (kernelJson, machineFile, outFile, plotScript, plotImage, forms)
  r.kernels = read_kernels (kernelJson);
  r.cores = nproc ();
  r.calls = whole_calls (forms);
  r.forms = {forms.name};
  r.machine = fileread (machineFile);
  [~, name, extension] = fileparts (plotImage);
  r.image = [name extension];
  write_plot (plotScript, plotImage, r);
  out = fopen (outFile, "w");
  if (out < 0)
    error ("write_performance: cannot write %s", outFile);
  end
  unwind_protect
    write_document (out, r);
  unwind_protect_cleanup
    fclose (out);
  end_unwind_protect
end

% A map from "row/part" to the fastest time in seconds, the rates of the rows
% that count items, and each row's counters.
function k = read_kernels (file)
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

% The fastest time of a kernel row's run on every core (row: "chainsweep/K=64/T=10000").
function t = kall (k, row)
  t = ktime (k, [row "/kernel/all-cores"]);
  if (isnan (t))
    t = ktime (k, [row "/kernel-all-cores"]);
  end
end

% The threads that a kernel row's run on every core used.
function n = kall_threads (k, row)
  n = kcounter (k, [row "/kernel/all-cores"], "threads");
  if (isnan (n))
    n = kcounter (k, [row "/kernel-all-cores"], "kernel_threads");
  end
end

% A kernel row's fastest time, NaN when the run had no such row.
function t = ktime (k, name)
  if (isKey (k.time, name))
    t = k.time(name);
  else
    t = NaN;
  end
end

function v = kcounter (k, name, counter)
  v = NaN;
  if (isKey (k.counters, name) && isfield (k.counters(name), counter))
    v = k.counters(name).(counter);
  end
end

% The fastest time of the entries of a whole-call case that match label, form and threads.
function t = ctime (r, group, name, label, form, threads = "")
  t = NaN;
  for c = r.calls.cases
    if (strcmp (c.group, group) && strcmp (c.name, name))
      for e = c.entries
        if (strcmp (e.label, label) && strcmp (e.form, form) && strcmp (e.threads, threads))
          t = e.time;
        end
      end
    end
  end
end

% The case's alternatives (entries of no form), the fastest first.
function [names, times] = alternatives (c)
  names = {}; times = [];
  for e = c.entries
    if (isempty (e.form) && ! strcmp (e.label, "donothing (1)"))
      names{end + 1} = e.label; times(end + 1) = e.time;
    end
  end
  [times, order] = sort (times);
  names = names(order);
end

function c = find_case (r, group, name)
  c = r.calls.cases(strcmp ({r.calls.cases.group}, group) & strcmp ({r.calls.cases.name}, name));
end

% The speed-up of a form's call over the faster alternative.
function s = speedup (r, group, name, form, threads = "")
  c = find_case (r, group, name);
  s = NaN;
  if (! isempty (c))
    [~, times] = alternatives (c);
    s = times(1) / ctime (r, group, name, "plug-in", form, threads);
  end
end

function write_document (out, r)
  fprintf (out, "# Performance\n\n");
  fprintf (out, "Written by `tools/bench`; every ratio below was measured side by side in one run.\n");
  fprintf (out, "Kernel times are the fastest of five runs (Google Benchmark), whole calls the fastest of\n");
  fprintf (out, "seven rounds in Octave: on a shared machine the fastest run is the least disturbed.\n");
  fprintf (out, "*One thread* kernel rows ran on one thread, *all cores* rows on as many as the plug-ins take\n");
  fprintf (out, "with `TILESWEEP_THREADS` unset (one per core: %d here). Whole calls in Octave ran with it\n", r.cores);
  fprintf (out, "unset, and those in brackets with `TILESWEEP_THREADS=1`.\n\n");
  fprintf (out, "## Machine\n\n");
  for line = strsplit (strtrim (r.machine), "\n")
    fprintf (out, "- %s\n", strtrim (line{1}));
  end
  fprintf (out, "- Octave forms timed: %s\n\n", strjoin (cellfun (@(f) ["`" f "`"], r.forms, "UniformOutput", false), ", "));
  write_goals (out, r);
  write_chainsweep (out, r);
  write_tilearray (out, r);
  write_unitsum (out, r);
  write_calls (out, r);
  write_notes (out, r);
end

% ---- goal tables ----------------------------------------------------------

function goal_header (out, r, what)
  fprintf (out, "%s Measured on %d cores.\n\n", what, r.cores);
  fprintf (out, "| case | goal | measured | met? |\n|:---|:---|:---|:---|\n");
end

function goal_row (out, what, goal, measured, met)
  if (ischar (met))
    verdict = met;
  elseif (met)
    verdict = "yes";
  else
    verdict = "**no**";
  end
  fprintf (out, "| %s | %s | %s | %s |\n", what, goal, measured, verdict);
end

% met? of a measured ratio against a bound, or why there is no verdict.
function m = judged (value, ok)
  if (isnan (value))
    m = "not measured";
  else
    m = ok;
  end
end

function write_goals (out, r)
  fprintf (out, "## Goals\n\n");
  oct = ".oct";
  have_oct = any (strcmp (r.forms, oct));
  fprintf (out, "### Whole calls in Octave, the `.oct` form\n\n");
  if (! have_oct)
    fprintf (out, "No `.oct` form was built, so none of these rows was measured.\n\n");
  end
  goal_header (out, r, "Speed-up: the faster alternative's time ÷ the plug-in's, all cores.");
  tiles = {"1000x1000 by [3 3]", "1000×1000 double by [3 3]", 1.5; "100x100 by [3 3]", "100×100 by [3 3]", 2; ...
           "2x2 by [3 3]", "2×2 by [3 3]", 8};
  for n = 1:rows (tiles)
    c = find_case (r, "tilearray", tiles{n, 1});
    [names, times] = alternatives (c);
    ours = ctime (r, "tilearray", tiles{n, 1}, "plug-in", oct);
    s = times(1) / ours;
    goal_row (out, ["tilearray " tiles{n, 2} ", against indexing and repmat"], sprintf ("≥ %g×", tiles{n, 3}), ...
              sprintf ("%s against %s (%s against %s)", ratio_text (s), names{1}, ratio_text (times(2) / ours), ...
                       names{2}), judged (s, s >= tiles{n, 3}));
  end
  sums = {"1000x1000", "1000×1000", 1.2; "3x3", "3×3", 1.5};
  for n = 1:rows (sums)
    s = speedup (r, "unitsum", sums{n, 1}, oct);
    goal_row (out, ["unitsum " sums{n, 2} " against `A ./ sum (A(:))`"], sprintf ("≥ %g×", sums{n, 3}), ...
              ratio_text (s), judged (s, s >= sums{n, 3}));
  end
  call = ctime (r, "chainsweep", "K = 64, T = 5000", "plug-in", oct);
  [kernel, which] = best_kernel (r, "chainsweep/K=64/T=5000");
  goal_row (out, "chainsweep K = 64, T = 5000, six outputs, against the kernel on the same sizes", "≤ 2× the kernel", ...
            sprintf ("%s: %s against the kernel's %s (%s)", ratio_text (call / kernel), time_text (call), ...
                     time_text (kernel), which), judged (call / kernel, call / kernel <= 2));
  % The host's own cost of a call: a do-nothing .oct call against a do-nothing
  % .mex call, the fastest of the three cases that time both.
  octNothing = Inf; mexNothing = Inf;
  for name = {"chainsweep", "tilearray", "unitsum"}
    octNothing = min (octNothing, ctime (r, "overhead", [name{1} " on 1x1"], "donothing (1)", oct));
    mexNothing = min (mexNothing, ctime (r, "overhead", [name{1} " on 1x1"], "donothing (1)", ".mex"));
  end
  if (! have_oct)
    octNothing = NaN;
  end
  goal_row (out, "per-call overhead of the `.oct` form: a call of a plug-in that does nothing", ...
            "≤ the do-nothing `.mex` call", sprintf ("%s against %s", time_text (octNothing), time_text (mexNothing)), ...
            overhead_verdict (octNothing, mexNothing));
  fprintf (out, "\n");

  fprintf (out, "### Kernels\n\n");
  goal_header (out, r, "From the kernel benchmarks (Google Benchmark); *traffic floor*: one read pass and one memcpy of the transition array.");
  for size_case = {{64, 10000, 1.5}, {512, 200, 1.5}, {4, 100000, 2.5}}
    [K, T, bound] = size_case{1}{:};
    row = sprintf ("chainsweep/K=%d/T=%d", K, T);
    q = ktime (r.kernels, [row "/kernel"]) / ktime (r.kernels, [row "/traffic"]);
    goal_row (out, sprintf ("chainsweep, one thread, K = %d, T = %d, ÷ traffic floor", K, T), sprintf ("≤ %g", bound), ...
              number (q), judged (q, q <= bound));
  end
  wanted = 0.5 * min (r.cores, 8);
  for size_case = {{512, 200}, {64, 10000}}
    [K, T] = size_case{1}{:};
    row = sprintf ("chainsweep/K=%d/T=%d", K, T);
    s = ktime (r.kernels, [row "/kernel"]) / kall (r.kernels, row);
    floor_ratio = kall (r.kernels, row) / ktime (r.kernels, [row "/traffic/all-cores"]);
    goal_row (out, sprintf ("chainsweep, all cores, K = %d, T = %d", K, T), ...
              sprintf ("≥ %g× over one thread, or ≤ 1.3 × the all-core traffic floor", wanted), ...
              sprintf ("%s over one thread; %s × the all-core floor", ratio_text (s), number (floor_ratio)), ...
              judged (s, s >= wanted || floor_ratio <= 1.3));
  end
  six = ktime (r.kernels, "chainsweep-call/K=64/T=10000/nlhs=6");
  two = ktime (r.kernels, "chainsweep-call/K=64/T=10000/nlhs=2");
  fits = kcounter (r.kernels, "chainsweep-call/K=64/T=10000/nlhs=2", "withoutXiSizedBlock");
  if (fits == 1)
    block = "no block as large as xi";
  else
    block = "**a block as large as xi**";
  end
  goal_row (out, "chainsweep, whole call through the standalone host, nlhs = 2 against nlhs = 6, K = 64, T = 10^4", ...
            "≥ 3× faster, and no K×K×(T−1) block created", ...
            sprintf ("%s faster (%s against %s); %s", ratio_text (six / two), time_text (two), time_text (six), block), ...
            judged (six / two, six / two >= 3 && fits == 1));
  for class = {"double", "int8"}
    row = ["tilearray/" class{1} "/row-1e6-3x1"];
    q = ktime (r.kernels, [row "/kernel"]) / ktime (r.kernels, [row "/memcpy"]);
    goal_row (out, ["tilearray, 1×10^6 row by [3 1], " class{1} ", ÷ memcpy of the output"], "≤ 2", ...
              number (q), judged (q, q <= 2));
  end
  for shape = {"int8/square-3x3", "int8/column-1x1x500", "double/square-3x3", "double/column-1x1x500"}
    row = ["tilearray/" shape{1} "/64MiB"];
    q = kall (r.kernels, row) / ktime (r.kernels, [row "/memcpy"]);
    if (r.cores < 4)
      met = "not judged: fewer than 4 cores";
    else
      met = judged (q, q <= 0.6);
    end
    goal_row (out, ["tilearray, " strrep(shape{1}, "/", " ") " 64 MiB, all cores, ÷ one-thread memcpy"], ...
              "≤ 0.6 on ≥ 4 cores", number (q), met);
  end
  fprintf (out, "\n");

  fprintf (out, "### chainsweep against the m-file, whole calls in Octave\n\n");
  goal_header (out, r, "Six outputs, the fastest form of the plug-in, all cores.");
  for size_case = {{256, 100, 5}, {64, 1000, 15}}
    [K, T, bound] = size_case{1}{:};
    name = sprintf ("K = %d, T = %d", K, T);
    [s, form] = fastest_form (r, "chainsweep", name);
    goal_row (out, sprintf ("chainsweep K = %d, T = %d", K, T), sprintf ("≥ %g×", bound), ...
              sprintf ("%s (`%s`)", ratio_text (s), form), judged (s, s >= bound));
  end
  fprintf (out, "\n");
end

% Met, or missed by less than one run's noise on this shared machine (5 %), or missed.
function m = overhead_verdict (oct, mex)
  if (isnan (oct))
    m = "not measured";
  elseif (oct <= mex)
    m = "yes";
  elseif (oct <= 1.05 * mex)
    m = "**no**, by less than 5 %, within one run's noise";
  else
    m = "**no**";
  end
end

% The kernel's time on every core where it was run so, else its one-thread time.
function [t, which] = best_kernel (r, row)
  t = kall (r.kernels, row); which = sprintf ("%d threads", kall_threads (r.kernels, row));
  if (isnan (t))
    t = ktime (r.kernels, [row "/kernel"]); which = "one thread";
  end
end

function [s, form] = fastest_form (r, group, name)
  s = NaN; form = "none";
  for f = r.forms
    v = speedup (r, group, name, f{1});
    if (isnan (s) || v > s)
      s = v; form = f{1};
    end
  end
end

% ---- kernel tables --------------------------------------------------------

function write_chainsweep (out, r)
  k = r.kernels;
  madd = widest (k, "peak/multiply-add/");
  divide = k.rate("peak/divide/128");
  fprintf (out, "## chainsweep kernel: forwardBackward\n\n");
  fprintf (out, "Bounds: *memory*, one memcpy of the transition array into memory already touched;\n");
  fprintf (out, "*compute*, 3·K²·(T−1) multiplies and adds at %.3g G/s (one core's widest vectors,\n", madd / 1e9);
  fprintf (out, "no FMA); *traffic*, one read pass over the transition array and one memcpy of it, which\n");
  fprintf (out, "is what the recursion must move (the forward and the backward pass each read the array,\n");
  fprintf (out, "in opposite orders, and xi, as large, is written once), with one thread and with all\n");
  fprintf (out, "cores moving the same bytes; *divider*, the K²·(T−1) + 3·K·T true divisions at %.3g G/s\n", ...
           divide / 1e9);
  fprintf (out, "on one core. Goal of the first round: one thread ≤ 2 × the larger of memory and compute.\n\n");
  fprintf (out, "| K | T | one thread ms | all cores ms | memory ms | compute ms | one thread ÷ larger bound |");
  fprintf (out, " traffic ms | all-core traffic ms | divider ms |\n");
  fprintf (out, "|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for size_case = {[4 100000], [64 5000], [64 10000], [512 200]}
    K = size_case{1}(1); T = size_case{1}(2);
    row = sprintf ("chainsweep/K=%d/T=%d", K, T);
    kernel = ktime (k, [row "/kernel"]);
    memory = ktime (k, [row "/memcpy"]);
    compute = 3 * K^2 * (T - 1) / madd;
    ratio = kernel / max (memory, compute);
    fprintf (out, "| %d | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", K, T, ms (kernel), ...
             ms (kall (k, row)), ms (memory), ms (compute), goal_text (ratio, 2, "≤"), ...
             ms (ktime (k, [row "/traffic"])), ms (ktime (k, [row "/traffic/all-cores"])), ...
             ms ((K^2 * (T - 1) + 3 * K * T) / divide));
  end
  fprintf (out, "\nWhole calls through the standalone host (inputs guarded, results created and released as\n");
  fprintf (out, "a host does), one thread:\n\n");
  fprintf (out, "| K | T | nlhs | call ms | made a block as large as xi? |\n|---:|---:|---:|---:|:---|\n");
  for nlhs = [6 2]
    row = sprintf ("chainsweep-call/K=64/T=10000/nlhs=%d", nlhs);
    fits = kcounter (k, row, "withoutXiSizedBlock");
    answer = "yes";
    if (fits == 1)
      answer = "no";
    end
    fprintf (out, "| 64 | 10000 | %d | %s | %s |\n", nlhs, ms (ktime (k, row)), answer);
  end
  fprintf (out, "\n");
end

function text = ms (seconds)
  if (isnan (seconds))
    text = "—";
  else
    text = sprintf ("%.2f", 1e3 * seconds);
  end
end

function text = us (seconds)
  if (isnan (seconds))
    text = "—";
  else
    text = sprintf ("%.3g", 1e6 * seconds);
  end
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

function write_tilearray (out, r)
  fprintf (out, "## tilearray kernels: tileBlock + replicateInPlace\n\n");
  fprintf (out, "Ratio: kernel time ÷ one single-threaded memcpy of the output's bytes into memory already\n");
  fprintf (out, "touched. Goals: ≤ 1.15 for large outputs (1 MiB and 64 MiB) with one thread, ≤ 0.6 for the\n");
  fprintf (out, "64 MiB outputs with all cores (on 4 cores or more), ≤ 2 for the thin shape (a million\n");
  fprintf (out, "columns of three elements); none is set for the 1 KiB outputs.\n\n");
  fprintf (out, "| class | source by counts | output bytes | one thread µs | memcpy µs | ratio | all cores µs | ratio |\n");
  fprintf (out, "|:---|:---|---:|---:|---:|:---|---:|:---|\n");
  shapes = {"square-3x3/1KiB", "square by [3 3]", NaN; "square-3x3/1MiB", "square by [3 3]", 1.15; ...
            "square-3x3/64MiB", "square by [3 3]", 1.15; "row-1e6-3x1", "1×10^6 row by [3 1]", 2; ...
            "column-1x1x500/1MiB", "column by [1 1 500]", 1.15; "column-1x1x500/64MiB", "column by [1 1 500]", 1.15};
  for class = {"int8", "double"}
    for s = 1:rows (shapes)
      row = sprintf ("tilearray/%s/%s", class{1}, shapes{s, 1});
      kernel = ktime (r.kernels, [row "/kernel"]);
      memcpyTime = ktime (r.kernels, [row "/memcpy"]);
      all = kall (r.kernels, row);
      allGoal = NaN;
      if (r.cores >= 4 && ! isempty (strfind (shapes{s, 1}, "64MiB")))
        allGoal = 0.6;
      end
      fprintf (out, "| %s | %s | %s | %s | %s | %s | %s | %s |\n", class{1}, shapes{s, 2}, size_text (shapes{s, 1}), ...
               us (kernel), us (memcpyTime), goal_text (kernel / memcpyTime, shapes{s, 3}, "≤"), us (all), ...
               goal_text (all / memcpyTime, allGoal, "≤"));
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

function write_unitsum (out, r)
  k = r.kernels;
  adds = k.rate("peak/add-chain");
  divide = k.rate("peak/divide/128");
  fprintf (out, "## unitsum passes\n\n");
  fprintf (out, "The host's copy, the sum pass and the division pass, timed directly. Bound: one memcpy,\n");
  fprintf (out, "one read pass and one read-and-write pass over the same bytes, one thread. Goal: ≤ 1.3.\n");
  fprintf (out, "Beside them the two floors of the passes themselves on one core: the sum is one chain of\n");
  fprintf (out, "dependent adds (%.3g G/s here, one add waiting on the one before), and every value is truly\n", adds / 1e9);
  fprintf (out, "divided (%.3g G/s).\n\n", divide / 1e9);
  fprintf (out, "| input | one thread µs | bound µs | ratio | all cores µs | sum chain µs | divider µs |\n");
  fprintf (out, "|:---|---:|---:|:---|---:|---:|---:|\n");
  inputs = {"dense-1000", "10^3 doubles", 1e3; "dense-1000000", "10^6 doubles", 1e6; ...
            "dense-10000000", "10^7 doubles", 1e7; "sparse-10000x10000-1pct", "10^4 × 10^4 sparse, 1% stored", 1e6};
  for n = 1:rows (inputs)
    row = ["unitsum/" inputs{n, 1}];
    kernel = ktime (k, [row "/kernel"]);
    bound = ktime (k, [row "/bound"]);
    values = inputs{n, 3};
    fprintf (out, "| %s | %.4g | %.4g | %s | %s | %.4g | %.4g |\n", inputs{n, 2}, 1e6 * kernel, 1e6 * bound, ...
             goal_text (kernel / bound, 1.3, "≤"), us (kall (k, row)), 1e6 * values / adds, ...
             1e6 * values / divide);
  end
  fprintf (out, "\n");
end

% ---- whole calls ----------------------------------------------------------

function write_calls (out, r)
  fprintf (out, "## Whole calls in Octave\n\n");
  fprintf (out, "Each plug-in form beside the alternatives, all cores; speed-up: the faster alternative's\n");
  fprintf (out, "time ÷ the plug-in's. For large work the same call with one thread follows in brackets.\n\n");
  fprintf (out, "![Whole-call speed-ups in Octave against size](%s)\n\n", r.image);
  fprintf (out, "*The speed-up of each whole call in Octave over the faster alternative, against the\n");
  fprintf (out, "number of elements the call hands back, one line per plug-in and form, all %d cores;\n", r.cores);
  fprintf (out, "above the dotted line at 1 the plug-in is the faster. Each chainsweep point is labelled\n");
  fprintf (out, "with its number of states K.*\n\n");
  header = "| plug-in | case | alternatives |";
  rule = "|:---|:---|:---|";
  for f = r.forms
    header = [header sprintf(" `%s` | speed-up |", f{1})];
    rule = [rule "---:|---:|"];
  end
  fprintf (out, "%s\n%s\n", header, rule);
  for c = r.calls.cases(ismember ({r.calls.cases.group}, {"chainsweep", "tilearray", "unitsum"}))
    [names, times] = alternatives (c);
    others = strjoin (cellfun (@(n, t) sprintf ("%s: %s", n, time_text (t)), names, num2cell (times), ...
                               "UniformOutput", false), "; ");
    fprintf (out, "| %s | %s | %s |", c.group, c.name, others);
    for f = r.forms
      ours = ctime (r, c.group, c.name, "plug-in", f{1});
      single = ctime (r, c.group, c.name, "plug-in", f{1}, "1");
      text = time_text (ours);
      s = ratio_text (times(1) / ours);
      if (! isnan (single))
        text = sprintf ("%s (%s)", text, time_text (single));
        s = sprintf ("%s (%s)", s, ratio_text (times(1) / single));
      end
      fprintf (out, " %s | %s |", text, s);
    end
    fprintf (out, "\n");
  end

  fprintf (out, "\n### Only what is asked for\n\n");
  fprintf (out, "chainsweep at K = 64, T = 5000 asked for all six results and for the forward messages\n");
  fprintf (out, "and their scales alone (`[alpha, c] = chainsweep (...)`), all cores.\n\n");
  fprintf (out, "| form | six outputs | two outputs | six ÷ two |\n|:---|---:|---:|---:|\n");
  for f = r.forms
    six = ctime (r, "chainsweep", "K = 64, T = 5000", "plug-in", f{1});
    two = ctime (r, "chainsweep", "K = 64, T = 5000", "nlhs = 2", f{1});
    fprintf (out, "| `%s` | %s | %s | %.2f |\n", f{1}, time_text (six), time_text (two), six / two);
  end

  fprintf (out, "\n### Per-call overhead\n\n");
  fprintf (out, "A call on a 1×1 input against a call of a plug-in that does nothing (`bench/donothing.c`),\n");
  fprintf (out, "each in the same form.\n\n");
  header = "| call |"; rule = "|:---|";
  for f = r.forms
    header = [header sprintf(" `%s` | do-nothing `%s` | difference |", f{1}, f{1})];
    rule = [rule "---:|---:|---:|"];
  end
  fprintf (out, "%s\n%s\n", header, rule);
  for c = r.calls.cases(strcmp ({r.calls.cases.group}, "overhead"))
    fprintf (out, "| %s |", c.name);
    for f = r.forms
      t = ctime (r, c.group, c.name, "plug-in", f{1});
      nothing = ctime (r, c.group, c.name, "donothing (1)", f{1});
      fprintf (out, " %s | %s | %s |", time_text (t), time_text (nothing), time_text (t - nothing));
    end
    fprintf (out, "\n");
  end
  fprintf (out, "\n### Large results\n\n");
  fprintf (out, "A call that returns 9×10^6 doubles against `zeros (3000)`, which makes as many; the ratio\n");
  fprintf (out, "is the call's time ÷ that of `zeros`.\n\n");
  header = "| call | zeros (3000) |"; rule = "|:---|---:|";
  for f = r.forms
    header = [header sprintf(" `%s` | ratio |", f{1})];
    rule = [rule "---:|---:|"];
  end
  fprintf (out, "%s\n%s\n", header, rule);
  for c = r.calls.cases(strcmp ({r.calls.cases.group}, "large result"))
    zero = ctime (r, c.group, c.name, "zeros (3000)", "");
    fprintf (out, "| %s | %s |", c.name, time_text (zero));
    for f = r.forms
      t = ctime (r, c.group, c.name, "plug-in", f{1});
      fprintf (out, " %s | %.2f |", time_text (t), t / zero);
    end
    fprintf (out, "\n");
  end
  zero = ctime (r, "adoption", "result_adoption", "zeros (3000)", "");
  fprintf (out, "\nHow Octave's own MEX interface hands back a result (`bench/result_adoption.c`, a `.mex`):\n\n");
  fprintf (out, "| result made | time | zeros (3000) | ratio |\n|:---|---:|---:|---:|\n");
  for label = {"mxCreateDoubleMatrix, filled", "an Octave value, filled"}
    t = ctime (r, "adoption", "result_adoption", label{1}, "");
    fprintf (out, "| %s | %s | %s | %.2f |\n", label{1}, time_text (t), time_text (zero), t / zero);
  end
  fprintf (out, "\n");
end

function text = time_text (seconds)
  if (isnan (seconds))
    text = "—";
  elseif (abs (seconds) >= 1)
    text = sprintf ("%.3g s", seconds);
  elseif (abs (seconds) >= 1e-3)
    text = sprintf ("%.3g ms", 1e3 * seconds);
  else
    text = sprintf ("%.3g µs", 1e6 * seconds);
  end
end

function text = number (value)
  if (isnan (value))
    text = "—";
  else
    text = sprintf ("%.2f", value);
  end
end

function text = ratio_text (value)
  if (isnan (value))
    text = "—";
  else
    text = sprintf ("%.3g×", value);
  end
end

function text = goal_text (value, goal, relation)
  if (isnan (value))
    text = "—";
  elseif (isnan (goal))
    text = sprintf ("%.2f", value);
  elseif (strcmp (relation, "≤"))
    text = verdict (value, value <= goal, sprintf ("≤ %g", goal));
  else
    text = verdict (value, value >= goal, sprintf ("≥ %g", goal));
  end
end

function text = verdict (value, met, goal)
  if (met)
    text = sprintf ("%.2f (%s met)", value, goal);
  else
    text = sprintf ("%.2f (%s **missed**)", value, goal);
  end
end

% ---- the plot ---------------------------------------------------------------

% A gnuplot script with the data inline: per plug-in and form, the speed-up of
% each case over the faster alternative against the elements the call hands back.
function write_plot (script, image, r)
  out = fopen (script, "w");
  if (out < 0)
    error ("write_performance: cannot write %s", script);
  end
  unwind_protect
    groups = {"chainsweep", "tilearray", "unitsum"};
    colors = {"#1f77b4", "#d62728", "#2ca02c"};
    dashes = {"solid", "'-'", "'.'"};
    series = {};
    for g = 1:numel (groups)
      for f = 1:numel (r.forms)
        name = sprintf ("$%s%d", groups{g}, f);
        fprintf (out, "%s << EOD\n", name);
        cases = r.calls.cases(strcmp ({r.calls.cases.group}, groups{g}));
        [~, order] = sort ([cases.elements]);
        for c = cases(order)
          s = speedup (r, groups{g}, c.name, r.forms{f});
          if (! isnan (s))
            fprintf (out, "%.6g %.6g \"%s\"\n", c.elements, s, strrep (strtok (c.name, ","), " ", ""));
          end
        end
        fprintf (out, "EOD\n");
        series{end + 1} = sprintf ("%s using 1:2 with linespoints lw 2 pt 7 dt %s lc rgb '%s' title '%s %s'", ...
                                   name, dashes{min (f, 3)}, colors{g}, groups{g}, r.forms{f});
        % chainsweep's cases differ in K as much as in size: each point says its K.
        if (g == 1 && f == 1)
          series{end + 1} = sprintf ("%s using 1:2:3 with labels left offset char 0.7,0.6 tc rgb '%s' notitle", ...
                                     name, colors{g});
        end
      end
    end
    fprintf (out, "set terminal pngcairo size 900,560 font 'DejaVu Sans,11'\n");
    fprintf (out, "set output '%s'\n", image);
    fprintf (out, "set title 'Whole calls in Octave: plug-in speed-up over the faster alternative (%d cores)'\n", r.cores);
    fprintf (out, "set logscale xy\nset grid\nset key outside right top\n");
    fprintf (out, "set xlabel 'elements handed back by the call'\nset ylabel 'speed-up (alternative time / plug-in time)'\n");
    fprintf (out, "set format x '10^{%%L}'\n");
    fprintf (out, "plot 1 with lines dt 3 lc rgb 'black' notitle");
    fprintf (out, ", \\\n  %s", series{:});
    fprintf (out, "\n");
  unwind_protect_cleanup
    fclose (out);
  end_unwind_protect
end

% ---- notes ----------------------------------------------------------------

function write_notes (out, r)
  fprintf (out, "## What holds the rows back\n\n");
  notes = performance_notes (r);
  fprintf (out, "%s\n", notes{:});
  fprintf (out, "\nRegenerate with `tools/bench` (on a fresh Debian machine it installs what it needs first).\n");
end

% What holds each row back, from this run's figures.
function notes = performance_notes (r)
  k = r.kernels;
  notes = {};
  divide = k.rate("peak/divide/128");
  adds = k.rate("peak/add-chain");

  % Memory with one thread and with every core, over the bytes of K = 64, T = 10^4's traffic floor.
  bytes = 2 * 8 * 64 * 64 * 9999;
  oneRate = bytes / ktime (k, "chainsweep/K=64/T=10000/traffic");
  allRate = bytes / ktime (k, "chainsweep/K=64/T=10000/traffic/all-cores");
  threads = kcounter (k, "chainsweep/K=64/T=10000/traffic/all-cores", "threads");
  notes{end + 1} = sprintf (["- **Memory.** A read pass and a memcpy move %.3g GB/s on one thread and %.3g GB/s " ...
                             "on %d threads (%.2f×): a guide to what threads can gain on work that streams a " ...
                             "large array, whatever the core count."], oneRate / 1e9, allRate / 1e9, ...
                            threads, allRate / oneRate);

  for size_case = {[64 10000], [512 200]}
    K = size_case{1}(1); T = size_case{1}(2);
    row = sprintf ("chainsweep/K=%d/T=%d", K, T);
    kernel = ktime (k, [row "/kernel"]); traffic = ktime (k, [row "/traffic"]);
    forward = ktime (k, [row "/forward"]); sse2 = ktime (k, [row "/kernel/sse2"]);
    divider = (K^2 * (T - 1) + 3 * K * T) / divide;
    if (sse2 / kernel < 0.95)
      vectors = sprintf ("the SSE2 variant takes only %.2f× the chosen one's time: here the wider vectors lose", ...
                         sse2 / kernel);
    elseif (sse2 / kernel < 1.15)
      vectors = sprintf ("the SSE2 variant takes %.2f× the chosen one's time, so wider vectors gain little here", ...
                         sse2 / kernel);
    else
      vectors = sprintf ("the SSE2 variant takes %.2f× the chosen one's time", sse2 / kernel);
    end
    notes{end + 1} = sprintf (["- **chainsweep, K = %d, T = %d, one thread.** %s ms, %.2f× the traffic floor " ...
                               "(%s ms). The forward pass alone, one read of the transition array, takes %s ms; " ...
                               "the backward pass with the posteriors, which share a second read of each slice " ...
                               "and write xi around the cache, the other %s ms. Above the floor remain %s ms, " ...
                               "of which the true divisions (one per entry of xi) need %s ms on one core; %s."], ...
                              K, T, ms (kernel), kernel / traffic, ms (traffic), ms (forward), ms (kernel - forward), ...
                              ms (kernel - traffic), ms (divider), vectors);
    all = kall (k, row); n = kall_threads (k, row);
    notes{end + 1} = sprintf (["- **chainsweep, K = %d, T = %d, %d threads.** %s ms, %.2f× faster than one " ...
                               "thread and %.2f× the all-core traffic floor. The forward recursion cannot be " ...
                               "split, each step needing the one before: it runs beside the backward pass on " ...
                               "a second thread, and only the posteriors after them are shared out by steps. " ...
                               "So no team finishes before the forward pass alone (%s ms on one thread), which " ...
                               "caps the speed-up at %.2f×; the team reaches %.0f%% of that cap."], K, T, n, ...
                              ms (all), kernel / all, all / ktime (k, [row "/traffic/all-cores"]), ms (forward), ...
                              kernel / forward, 100 * forward / all);
  end

  row = "chainsweep/K=4/T=100000";
  kernel = ktime (k, [row "/kernel"]); forward = ktime (k, [row "/forward"]);
  notes{end + 1} = sprintf (["- **chainsweep, K = 4, T = 10^5, one thread.** %s ms, %.2f× the traffic floor (%s ms): %.0f ns " ...
                             "a step, where each step of either pass is a chain of dependent operations (the " ...
                             "products, K dependent adds, the scale, a true division). The two passes take " ...
                             "turns step by step so that both chains are in flight; the forward pass alone takes " ...
                             "%s ms, so the backward pass and the posteriors add %s ms. The divisions alone, " ...
                             "%s ms on one core, are %.2f× the traffic floor by themselves."], ms (kernel), ...
                            kernel / ktime (k, [row "/traffic"]), ms (ktime (k, [row "/traffic"])), ...
                            1e9 * kernel / 1e5, ms (forward), ms (kernel - forward), ...
                            ms ((16 * 99999 + 12e5) / divide), (16 * 99999 + 12e5) / divide / ktime (k, [row "/traffic"]));

  for class = {"double", "int8"}
    row = ["tilearray/" class{1} "/row-1e6-3x1"];
    kernel = ktime (k, [row "/kernel"]);
    notes{end + 1} = sprintf (["- **tilearray, 1×10^6 row by [3 1], %s.** %s, %.2f× a memcpy of the output: " ...
                               "%.2f ns for each of the 3×10^6 elements placed, each slice being one element, " ...
                               "laid out through a table of where each byte comes from rather than copied " ...
                               "one by one."], class{1}, time_text (kernel), kernel / ktime (k, [row "/memcpy"]), ...
                              1e9 * kernel / 3e6);
  end

  q = [];
  for shape = {"int8/square-3x3", "int8/column-1x1x500", "double/square-3x3", "double/column-1x1x500"}
    row = ["tilearray/" shape{1} "/64MiB"];
    q(end + 1) = kall (k, row) / ktime (k, [row "/memcpy"]);
  end
  notes{end + 1} = sprintf (["- **tilearray, 64 MiB on %d threads.** %.2f–%.2f × a one-thread memcpy, against the " ...
                             "%.2f that memory allows with every thread (the all-core read and copy above)."], ...
                            kall_threads (k, "tilearray/double/square-3x3/64MiB"), min (q), max (q), oneRate / allRate);

  row = "unitsum/dense-10000000";
  small = "";
  if (1e3 / adds > ktime (k, "unitsum/dense-1000/bound"))
    small = sprintf (" For 10^3 values the chain alone (%s) exceeds the whole bound (%s).", time_text (1e3 / adds), ...
                     time_text (ktime (k, "unitsum/dense-1000/bound")));
  end
  notes{end + 1} = sprintf (["- **unitsum.** The sum is one strict chain of adds, %.3g G/s here: %s for 10^6 values " ...
                             "and %s for 10^7, on one thread whatever the thread count. Only the division is " ...
                             "shared out: 10^7 values take %s on one thread and %s on every core.%s"], ...
                            adds / 1e9, time_text (1e6 / adds), time_text (1e7 / adds), ...
                            time_text (ktime (k, [row "/kernel"])), time_text (kall (k, row)), small);

  % Whole calls: the .oct form against the .mex one, and against what Octave does itself.
  oct = ".oct"; mex = ".mex";
  if (any (strcmp (r.forms, oct)))
    large = "tilearray 3000x1 by [1 3000]";
    zero = ctime (r, "large result", large, "zeros (3000)", "");
    notes{end + 1} = sprintf (["- **Whole calls, results.** The `.oct` form hands its results to Octave as they are: " ...
                               "a tiling into 9×10^6 doubles takes %.2f× the time of `zeros (3000)` there, and " ...
                               "%.2f× through the `.mex` form, whose results Octave copies into values of its own."], ...
                              ctime (r, "large result", large, "plug-in", oct) / zero, ...
                              ctime (r, "large result", large, "plug-in", mex) / zero);
    six = ctime (r, "chainsweep", "K = 64, T = 5000", "plug-in", oct);
    [kernel, which] = best_kernel (r, "chainsweep/K=64/T=5000");
    resultBytes = 8 * (64 * 64 * 4999 + 3 * 64 * 5000 + 2 * 5000);
    notes{end + 1} = sprintf (["- **Whole calls, chainsweep.** At K = 64, T = 5000 the `.oct` call takes %s against " ...
                               "the kernel's %s (%s) on the same sizes: the rest of the call, %s, goes to making " ...
                               "its %.0f MB of results and to Octave's own handling of the call."], time_text (six), ...
                              time_text (kernel), which, time_text (six - kernel), resultBytes / 1e6);
    noth = {};
    for name = {"chainsweep", "tilearray", "unitsum"}
      c = [name{1} " on 1x1"];
      noth{end + 1} = sprintf ("%s %s", name{1}, time_text (ctime (r, "overhead", c, "plug-in", oct) ...
                                                           - ctime (r, "overhead", c, "donothing (1)", oct)));
    end
    notes{end + 1} = sprintf (["- **Whole calls, small inputs.** A do-nothing call costs %s in the `.oct` form and " ...
                               "%s in the `.mex` form. Above it, a 1×1 call spends its own time reading its " ...
                               "inputs and making its results (%s). Against that stand %s for `A ./ sum (A(:))` " ...
                               "on 3×3 and %s for indexing a 2×2 array into 6×6: the fixed cost of a call is what " ...
                               "holds unitsum on 3×3 at %s and tilearray on 2×2 at %s."], ...
                              time_text (ctime (r, "overhead", "tilearray on 1x1", "donothing (1)", oct)), ...
                              time_text (ctime (r, "overhead", "tilearray on 1x1", "donothing (1)", mex)), ...
                              strjoin (noth, ", "), ...
                              time_text (ctime (r, "unitsum", "3x3", "A ./ sum (A(:))", "")), ...
                              time_text (ctime (r, "tilearray", "2x2 by [3 3]", "A(i, j) with repeated subscripts", "")), ...
                              ratio_text (speedup (r, "unitsum", "3x3", oct)), ...
                              ratio_text (speedup (r, "tilearray", "2x2 by [3 3]", oct)));
  end
  notes{end + 1} = "";
end
