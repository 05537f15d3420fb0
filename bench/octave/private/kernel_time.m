function t = kernel_time (kernels, name)
  % The fastest time in seconds of the kernel benchmark row name, NaN when the
  % run had no such row.
  if (isKey (kernels.time, name))
    t = kernels.time(name);
  else
    t = NaN;
  end
end
