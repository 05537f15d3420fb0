function [names, times] = call_alternatives (c)
  % A whole-call case's alternatives (its entries of no form), the fastest first.
  names = {}; times = [];
  for e = c.entries
    if (isempty (e.form) && ! strcmp (e.label, "donothing (1)"))
      names{end + 1} = e.label; times(end + 1) = e.time;
    end
  end
  [times, order] = sort (times);
  names = names(order);
end
