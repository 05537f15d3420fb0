function section_unitsum_passes (out, r)
  % unitsum's passes against one read pass and one scaling pass into another
  % buffer (after a copy for a sparse input), beside the floors of the sum
  % chain and the divider.
  k = r.kernels;
  adds = k.rate("peak/add-chain");
  divide = k.rate("peak/divide/128");
  fprintf (out, "## unitsum passes\n\n");
  fprintf (out, "The sum pass over the input and the division pass into the result, after the host's copy\n");
  fprintf (out, "of a sparse input, timed directly. Bound: the same copy, one read pass, and one pass that\n");
  fprintf (out, "writes the values scaled into another buffer, one thread. Goal: ≤ 1.3.\n");
  fprintf (out, "Beside them the two floors of the passes themselves on one core: the sum is one chain of\n");
  fprintf (out, "dependent adds (%.3g G/s here, one add waiting on the one before), and every value is truly\n", adds / 1e9);
  fprintf (out, "divided (%.3g G/s).\n\n", divide / 1e9);
  fprintf (out, "| input | one thread µs | bound µs | ratio | all cores µs | sum chain µs | divider µs |\n");
  fprintf (out, "|:---|---:|---:|:---|---:|---:|---:|\n");
  inputs = {"dense-1000", "10^3 doubles", 1e3; "dense-1000000", "10^6 doubles", 1e6; ...
            "dense-10000000", "10^7 doubles", 1e7; "sparse-10000x10000-1pct", "10^4 × 10^4 sparse, 1% stored", 1e6};
  for n = 1:rows (inputs)
    row = ["unitsum/" inputs{n, 1}];
    kernel = kernel_time (k, [row "/kernel"]);
    bound = kernel_time (k, [row "/bound"]);
    values = inputs{n, 3};
    fprintf (out, "| %s | %.4g | %.4g | %s | %s | %.4g | %.4g |\n", inputs{n, 2}, 1e6 * kernel, 1e6 * bound, ...
             goal_text (kernel / bound, 1.3, "≤"), us_text (all_cores_time (k, row)), 1e6 * values / adds, ...
             1e6 * values / divide);
  end
  fprintf (out, "\n");
end

% ---- whole calls ----------------------------------------------------------