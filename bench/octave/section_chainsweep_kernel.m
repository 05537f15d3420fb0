function section_chainsweep_kernel (out, r)
  % The chainsweep kernel beside its bounds, one thread and every core, and
  % whole calls through the standalone host with six and two results.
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
    kernel = kernel_time (k, [row "/kernel"]);
    memory = kernel_time (k, [row "/memcpy"]);
    compute = 3 * K^2 * (T - 1) / madd;
    ratio = kernel / max (memory, compute);
    fprintf (out, "| %d | %d | %s | %s | %s | %s | %s | %s | %s | %s |\n", K, T, ms_text (kernel), ...
             ms_text (all_cores_time (k, row)), ms_text (memory), ms_text (compute), goal_text (ratio, 2, "≤"), ...
             ms_text (kernel_time (k, [row "/traffic"])), ms_text (kernel_time (k, [row "/traffic/all-cores"])), ...
             ms_text ((K^2 * (T - 1) + 3 * K * T) / divide));
  end
  fprintf (out, "\nWhole calls through the standalone host (inputs guarded, results created and released as\n");
  fprintf (out, "a host does), one thread:\n\n");
  fprintf (out, "| K | T | nlhs | call ms | made a block as large as xi? |\n|---:|---:|---:|---:|:---|\n");
  for nlhs = [6 2]
    row = sprintf ("chainsweep-call/K=64/T=10000/nlhs=%d", nlhs);
    fits = kernel_counter (k, row, "withoutXiSizedBlock");
    answer = "yes";
    if (fits == 1)
      answer = "no";
    end
    fprintf (out, "| 64 | 10000 | %d | %s | %s |\n", nlhs, ms_text (kernel_time (k, row)), answer);
  end
  fprintf (out, "\n");
  fprintf (out, "\nMany sequences in one call (\"lengths\"), one matrix for every move, one thread: the\n");
  fprintf (out, "fitting form (\"xi\", \"sum\", every output) and its forward pass alone, per sequence-step, beside\n");
  fprintf (out, "the lanes' floor, the forward pass alone with one sequence to each lane of the widest vector\n");
  fprintf (out, "and nothing gathered or written (bench/lane_probe.c); and the one call against a loop of one\n");
  fprintf (out, "call per sequence. Goal at K = 4 and 8: the forward pass within 2 × the floor, the fitting\n");
  fprintf (out, "form within 3 × that.\n\n");
  fprintf (out, "| K | steps each | N | fitting ns | forward ns | floor ns | forward ÷ floor | fitting ÷ floor |");
  fprintf (out, " loop ÷ one call |\n|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for size_case = {[2 500 200], [4 500 200], [8 200 500], [16 1000 50], [32 300 100]}
    [K, L, N] = num2cell (size_case{1}){:};
    row = sprintf ("chainsweep-sequences/K=%d/L=%d/N=%d", K, L, N);
    steps = L * N;
    fitting = kernel_time (k, [row "/one-call"]) / steps;
    forward = kernel_time (k, [row "/one-call/forward"]) / steps;
    floor_ = kernel_time (k, sprintf ("chainsweep-lane-probe/K=%d/steps=%d", K, steps)) / steps;
    loop = kernel_time (k, [row "/loop"]) / steps;
    if (any (K == [4 8]))
      forward_text = goal_text (forward / floor_, 2, "≤");
      fitting_text = goal_text (fitting / floor_, 6, "≤");
    else
      forward_text = sprintf ("%.1f", forward / floor_);
      fitting_text = sprintf ("%.1f", fitting / floor_);
    end
    fprintf (out, "| %d | %d | %d | %.1f | %.1f | %.1f | %s | %s | %.2f |\n", K, L, N, 1e9 * fitting, ...
             1e9 * forward, 1e9 * floor_, forward_text, fitting_text, loop / fitting);
  end
end

% The rate of the widest vectors the benchmark ran (prefix: "peak/multiply-add/").
function rate = widest (k, prefix)
  rate = 0;
  for bits = [128 256 512]
    name = sprintf ("%s%d", prefix, bits);
    if (isKey (k.rate, name))
      rate = k.rate(name);
    end
  end
end