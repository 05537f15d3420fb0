% A kernel on every core over a one-thread memcpy of its output.
function [value, text] = all_cores_ratio (r, row)
  value = all_cores_time (r.kernels, row) / kernel_time (r.kernels, [row "/memcpy"]);
  text = number_text (value);
end
