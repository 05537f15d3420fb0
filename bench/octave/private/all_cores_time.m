function t = all_cores_time (kernels, row)
  % The fastest time of a kernel row's run on every core (row:
  % "chainsweep/K=64/T=10000"), whichever of the two names the row's
  % benchmark gives that run.
  t = kernel_time (kernels, [row "/kernel/all-cores"]);
  if (isnan (t))
    t = kernel_time (kernels, [row "/kernel-all-cores"]);
  end
end
