function v = kernel_counter (kernels, name, counter)
  % The counter a kernel benchmark row recorded at its fastest run, NaN when
  % there is no such row or counter.
  v = NaN;
  if (isKey (kernels.counters, name) && isfield (kernels.counters(name), counter))
    v = kernels.counters(name).(counter);
  end
end
