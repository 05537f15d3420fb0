% The speed-up of a form's call over the faster alternative, and against the
% second one when there are two; or over the alternative labelled against.
function [value, text] = speedup (r, group, name, form, against = "")
  value = NaN; text = "—";
  c = find_case (r, group, name);
  if (isempty (c))
    return;
  end
  [names, times] = call_alternatives (c);
  ours = call_time (r, group, name, "plug-in", form);
  if (! isempty (against))
    value = call_time (r, group, name, against, "") / ours;
    text = sprintf ("%s against %s", ratio_text (value), against);
    return;
  end
  value = times(1) / ours;
  text = ratio_text (value);
  if (numel (names) > 1)
    text = sprintf ("%s against %s (%s against %s)", text, names{1}, ratio_text (times(2) / ours), names{2});
  end
end
