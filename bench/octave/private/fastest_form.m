% The speed-up of the fastest form.
function [value, text] = fastest_form (r, group, name)
  value = NaN; form = "none";
  for f = r.forms
    v = call_speedup (r, group, name, f{1});
    if (isnan (value) || v > value)
      value = v; form = f{1};
    end
  end
  text = sprintf ("%s (`%s`)", ratio_text (value), form);
end
