function [value, text] = kernel_ratio (r, row, floor_row)
  value = kernel_time (r.kernels, row) / kernel_time (r.kernels, floor_row);
  text = number_text (value);
end
