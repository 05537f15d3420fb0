function text = time_text (seconds)
  % seconds in the unit that suits it: s, ms or µs, three digits; — for NaN.
  if (isnan (seconds))
    text = "—";
  elseif (abs (seconds) >= 1)
    text = sprintf ("%.3g s", seconds);
  elseif (abs (seconds) >= 1e-3)
    text = sprintf ("%.3g ms", 1e3 * seconds);
  else
    text = sprintf ("%.3g µs", 1e6 * seconds);
  end
end
