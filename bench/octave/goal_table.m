function [goals, sections] = goal_table ()
  % The goals the performance page judges, one row each, and the tables they
  % are shown in. A goal row holds:
  %   the table (a title of sections below) and the case;
  %   the goal: {relation, bound, words}, where relation is "≥" or "≤" a
  %     bound, or "no" for a count that must be 0; more clauses follow after
  %     "and" or "or". A bound may be a function of the results r;
  %   how the case is measured: a function of r that gives one value per
  %     clause (NaN when not measured) and the text of the measured column;
  %   options: cores, the fewest cores the row is judged on; noise, a share
  %     of the bound within which a miss is put down to noise.
  % Adding a goal is adding a row; a measure not yet below is a function of
  % r, written beside the others.
  whole = "Whole calls in Octave, the `.oct` form";
  kernels = "Kernels";
  mfile = "chainsweep against the m-file, whole calls in Octave";
  viterbi = "chainpath against the m-file Viterbi, whole calls in Octave";
  oct = ".oct";
  all_cores_wanted = @(r) 0.5 * min (r.cores, 8);
  rows = {
    whole, "tilearray 1000×1000 double by [3 3], against indexing and repmat", {"≥", 1.5, "×"}, ...
        @(r) speedup (r, "tilearray", "1000x1000 by [3 3]", oct), {}
    whole, "tilearray 2×2 by [3 3], against indexing and repmat", {"≥", 8, "×"}, ...
        @(r) speedup (r, "tilearray", "2x2 by [3 3]", oct), {}
    whole, "tilearray 2×2 by [2 2], against Octave's own tiling", {"≥", 20, "×"}, ...
        @(r) speedup (r, "tilearray", "2x2 by [2 2]", oct, "repmat (A, [2 2])"), {}
    whole, "tilearray 100×100 by [3 3], against Octave's own tiling", {"≥", 4, "×"}, ...
        @(r) speedup (r, "tilearray", "100x100 by [3 3]", oct, "repmat (A, [3 3])"), {}
    whole, "tilearray int8 50×50 by [4 4], against Octave's own tiling", {"≥", 10, "×"}, ...
        @(r) speedup (r, "tilearray", "int8 50x50 by [4 4]", oct, "repmat (A, [4 4])"), {}
    whole, "unitsum 3×3 against `A ./ sum (A(:))`", {"≥", 1.6, "×"}, ...
        @(r) speedup (r, "unitsum", "3x3", oct), {}
    whole, "unitsum 1000×1000 against `A ./ sum (A(:))`", {"≥", 1.3, "×"}, ...
        @(r) speedup (r, "unitsum", "1000x1000", oct), {}
    whole, "unitsum sparse 2000×2000, 1% stored, against `A ./ sum (A(:))`", {"≥", 2.5, "×"}, ...
        @(r) speedup (r, "unitsum", "sparse 2000x2000, 1%", oct), {}
    whole, "chainsweep K = 64, T = 5000, six outputs, against the kernel on the same sizes", {"≤", 2, "× the kernel"}, ...
        @(r) call_over_kernel (r, "K = 64, T = 5000", "chainsweep/K=64/T=5000", oct), {}
    whole, "per-call overhead of the `.oct` form: a call of a plug-in that does nothing", ...
        {"≤", 1, "× the do-nothing `.mex` call"}, @(r) donothing_over (r, oct, ".mex"), {"noise", 0.05}
    kernels, "chainsweep, one thread, K = 64, T = 10000, ÷ traffic floor", {"≤", 1.5, ""}, ...
        @(r) kernel_ratio (r, "chainsweep/K=64/T=10000/kernel", "chainsweep/K=64/T=10000/traffic"), {}
    kernels, "chainsweep, one thread, K = 512, T = 200, ÷ traffic floor", {"≤", 1.5, ""}, ...
        @(r) kernel_ratio (r, "chainsweep/K=512/T=200/kernel", "chainsweep/K=512/T=200/traffic"), {}
    kernels, "chainsweep, one thread, K = 4, T = 100000, ÷ traffic floor", {"≤", 2.5, ""}, ...
        @(r) kernel_ratio (r, "chainsweep/K=4/T=100000/kernel", "chainsweep/K=4/T=100000/traffic"), {}
    kernels, "chainsweep, all cores, K = 512, T = 200", ...
        {"≥", all_cores_wanted, "× over one thread", "or", "≤", 1.3, " × the all-core traffic floor"}, ...
        @(r) all_cores_gain (r, "chainsweep/K=512/T=200"), {}
    kernels, "chainsweep, all cores, K = 64, T = 10000", ...
        {"≥", all_cores_wanted, "× over one thread", "or", "≤", 1.3, " × the all-core traffic floor"}, ...
        @(r) all_cores_gain (r, "chainsweep/K=64/T=10000"), {}
    kernels, "chainsweep, whole call through the standalone host, nlhs = 2 against nlhs = 6, K = 64, T = 10^4", ...
        {"≥", 3, "× faster", "and", "no", [], "K×K×(T−1) block created"}, ...
        @(r) fewer_outputs (r, "chainsweep-call/K=64/T=10000"), {}
    kernels, "chainpath, one thread, one matrix, K = 64, T = 5000, ÷ its floor (K² products and maxima per step)", ...
        {"≤", 2, ""}, @(r) kernel_ratio (r, "chainpath/one-matrix/K=64/T=5000/kernel", ...
                                          "chainpath/one-matrix/K=64/T=5000/floor"), {}
    kernels, "tilearray, 1×10^6 row by [3 1], double, ÷ memcpy of the output", {"≤", 2, ""}, ...
        @(r) kernel_ratio (r, "tilearray/double/row-1e6-3x1/kernel", "tilearray/double/row-1e6-3x1/memcpy"), {}
    kernels, "tilearray, 1×10^6 row by [3 1], int8, ÷ memcpy of the output", {"≤", 2, ""}, ...
        @(r) kernel_ratio (r, "tilearray/int8/row-1e6-3x1/kernel", "tilearray/int8/row-1e6-3x1/memcpy"), {}
    kernels, "tilearray, int8 square-3x3 64 MiB, all cores, ÷ one-thread memcpy", {"≤", 0.6, " on ≥ 4 cores"}, ...
        @(r) all_cores_ratio (r, "tilearray/int8/square-3x3/64MiB"), {"cores", 4}
    kernels, "tilearray, int8 column-1x1x500 64 MiB, all cores, ÷ one-thread memcpy", {"≤", 0.6, " on ≥ 4 cores"}, ...
        @(r) all_cores_ratio (r, "tilearray/int8/column-1x1x500/64MiB"), {"cores", 4}
    kernels, "tilearray, double square-3x3 64 MiB, all cores, ÷ one-thread memcpy", {"≤", 0.6, " on ≥ 4 cores"}, ...
        @(r) all_cores_ratio (r, "tilearray/double/square-3x3/64MiB"), {"cores", 4}
    kernels, "tilearray, double column-1x1x500 64 MiB, all cores, ÷ one-thread memcpy", {"≤", 0.6, " on ≥ 4 cores"}, ...
        @(r) all_cores_ratio (r, "tilearray/double/column-1x1x500/64MiB"), {"cores", 4}
    mfile, "chainsweep K = 256, T = 100", {"≥", 5, "×"}, @(r) fastest_form (r, "chainsweep", "K = 256, T = 100"), {}
    mfile, "chainsweep K = 64, T = 1000", {"≥", 15, "×"}, @(r) fastest_form (r, "chainsweep", "K = 64, T = 1000"), {}
    viterbi, "chainpath K = 8, T = 10^4, one matrix", {"≥", 300, "×"}, ...
        @(r) fastest_form (r, "chainpath", "K = 8, T = 10000"), {}
    viterbi, "chainpath K = 64, T = 5000, one matrix", {"≥", 40, "×"}, ...
        @(r) fastest_form (r, "chainpath", "K = 64, T = 5000"), {}
    viterbi, "chainpath K = 256, T = 500, one matrix", {"≥", 20, "×"}, ...
        @(r) fastest_form (r, "chainpath", "K = 256, T = 500"), {}
  };
  goals = cell2struct (rows, {"table", "what", "goal", "measure", "options"}, 2);

  % Each table of goals: its title, what its ratios are, and the form of the
  % plug-ins without which none of its rows is measured ("" for none).
  sections = cell2struct ({
    whole, "Speed-up: the faster alternative's time ÷ the plug-in's, all cores.", oct
    kernels, ["From the kernel benchmarks (Google Benchmark); *traffic floor*: one read pass and one " ...
              "memcpy of the transition array."], ""
    mfile, "Six outputs, the fastest form of the plug-in, all cores.", ""
    viterbi, "The path and its log-probability, the fastest form of the plug-in, all cores.", ""
  }, {"title", "description", "form"}, 2);
end

% ---- measures: a function of the results r, one value per clause ----------

% The speed-up of a form's call over the faster alternative, and against the
% second one when there are two; or over the alternative labelled against.
function [value, text] = speedup (r, group, name, form, against = "")
  value = NaN; text = "—";
  c = find_case (r, group, name);
  if (isempty (c))
    return;
  end
  [names, times] = call_alternatives (c);
  ours = call_time (r, group, name, "plug-in", form);
  if (! isempty (against))
    value = call_time (r, group, name, against, "") / ours;
    text = sprintf ("%s against %s", ratio_text (value), against);
    return;
  end
  value = times(1) / ours;
  text = ratio_text (value);
  if (numel (names) > 1)
    text = sprintf ("%s against %s (%s against %s)", text, names{1}, ratio_text (times(2) / ours), names{2});
  end
end

% A form's whole call against the kernel's best time on the same sizes.
function [value, text] = call_over_kernel (r, name, row, form)
  call = call_time (r, "chainsweep", name, "plug-in", form);
  [kernel, which] = best_kernel (r, row);
  value = call / kernel;
  text = sprintf ("%s: %s against the kernel's %s (%s)", ratio_text (value), time_text (call), ...
                  time_text (kernel), which);
end

% The do-nothing call of one form over that of another, the fastest of the
% cases that time both.
function [value, text] = donothing_over (r, form, other)
  mine = Inf; theirs = Inf;
  for name = r.plugins
    mine = min (mine, call_time (r, "overhead", [name{1} " on 1x1"], "donothing (1)", form));
    theirs = min (theirs, call_time (r, "overhead", [name{1} " on 1x1"], "donothing (1)", other));
  end
  if (! any (strcmp (r.forms, form)))
    mine = NaN;
  end
  value = mine / theirs;
  text = sprintf ("%s against %s", time_text (mine), time_text (theirs));
end

function [value, text] = kernel_ratio (r, row, floor_row)
  value = kernel_time (r.kernels, row) / kernel_time (r.kernels, floor_row);
  text = number_text (value);
end

% A kernel on every core over a one-thread memcpy of its output.
function [value, text] = all_cores_ratio (r, row)
  value = all_cores_time (r.kernels, row) / kernel_time (r.kernels, [row "/memcpy"]);
  text = number_text (value);
end

% A kernel's speed-up on every core over one thread, and its all-core time
% over the all-core traffic floor.
function [values, text] = all_cores_gain (r, row)
  all = all_cores_time (r.kernels, row);
  values = [kernel_time(r.kernels, [row "/kernel"]) / all, all / kernel_time(r.kernels, [row "/traffic/all-cores"])];
  text = sprintf ("%s over one thread; %s × the all-core floor", ratio_text (values(1)), number_text (values(2)));
end

% A whole call asking for two results against the same asking for six, and
% whether the two-result call made a block as large as xi.
function [values, text] = fewer_outputs (r, row)
  six = kernel_time (r.kernels, [row "/nlhs=6"]);
  two = kernel_time (r.kernels, [row "/nlhs=2"]);
  fits = kernel_counter (r.kernels, [row "/nlhs=2"], "withoutXiSizedBlock");
  if (fits == 1)
    block = "no block as large as xi";
  else
    block = "**a block as large as xi**";
  end
  values = [six / two, fits != 1];
  text = sprintf ("%s faster (%s against %s); %s", ratio_text (six / two), time_text (two), time_text (six), block);
end

% The speed-up of the fastest form.
function [value, text] = fastest_form (r, group, name)
  value = NaN; form = "none";
  for f = r.forms
    v = call_speedup (r, group, name, f{1});
    if (isnan (value) || v > value)
      value = v; form = f{1};
    end
  end
  text = sprintf ("%s (`%s`)", ratio_text (value), form);
end
