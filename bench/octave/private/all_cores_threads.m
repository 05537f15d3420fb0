function n = all_cores_threads (kernels, row)
  % The threads that a kernel row's run on every core used.
  n = kernel_counter (kernels, [row "/kernel/all-cores"], "threads");
  if (isnan (n))
    n = kernel_counter (kernels, [row "/kernel-all-cores"], "kernel_threads");
  end
end
