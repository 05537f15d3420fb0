function text = us_text (seconds)
  % seconds as microseconds, three digits, for a column headed "µs"; — for NaN.
  if (isnan (seconds))
    text = "—";
  else
    text = sprintf ("%.3g", 1e6 * seconds);
  end
end
