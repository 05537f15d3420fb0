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