% A kernel's speed-up on every core over one thread, and its all-core time
% over the all-core traffic floor.
function [values, text] = all_cores_gain (r, row)
  all = all_cores_time (r.kernels, row);
  values = [kernel_time(r.kernels, [row "/kernel"]) / all, all / kernel_time(r.kernels, [row "/traffic/all-cores"])];
  text = sprintf ("%s over one thread; %s × the all-core floor", ratio_text (values(1)), number_text (values(2)));
end
