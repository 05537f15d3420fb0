% A whole call asking for two results against the same asking for six, and
% whether the two-result call made a block as large as xi.
function [values, text] = fewer_outputs (r, row)
  six = kernel_time (r.kernels, [row "/nlhs=6"]);
  two = kernel_time (r.kernels, [row "/nlhs=2"]);
  fits = kernel_counter (r.kernels, [row "/nlhs=2"], "withoutXiSizedBlock");
  if (fits == 1)
    block = "no block as large as xi";
  else
    block = "**a block as large as xi**";
  end
  values = [six / two, fits != 1];
  text = sprintf ("%s faster (%s against %s); %s", ratio_text (six / two), time_text (two), time_text (six), block);
end
