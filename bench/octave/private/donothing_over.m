% The do-nothing call of one form over that of another, the fastest of the
% cases that time both.
function [value, text] = donothing_over (r, form, other)
  mine = Inf; theirs = Inf;
  for name = r.plugins
    mine = min (mine, call_time (r, "overhead", [name{1} " on 1x1"], "donothing (1)", form));
    theirs = min (theirs, call_time (r, "overhead", [name{1} " on 1x1"], "donothing (1)", other));
  end
  if (! any (strcmp (r.forms, form)))
    mine = NaN;
  end
  value = mine / theirs;
  text = sprintf ("%s against %s", time_text (mine), time_text (theirs));
end
