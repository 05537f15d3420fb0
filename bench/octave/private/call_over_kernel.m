% A form's whole call against the kernel's best time on the same sizes.
function [value, text] = call_over_kernel (r, name, row, form)
  call = call_time (r, "chainsweep", name, "plug-in", form);
  [kernel, which] = best_kernel (r, row);
  value = call / kernel;
  text = sprintf ("%s: %s against the kernel's %s (%s)", ratio_text (value), time_text (call), ...
                  time_text (kernel), which);
end
