function [t, which] = best_kernel (r, row)
  % The kernel's time on every core where it was run so, else its one-thread
  % time, and which of the two it is.
  t = all_cores_time (r.kernels, row);
  which = sprintf ("%d threads", all_cores_threads (r.kernels, row));
  if (isnan (t))
    t = kernel_time (r.kernels, [row "/kernel"]);
    which = "one thread";
  end
end
