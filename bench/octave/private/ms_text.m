function text = ms_text (seconds)
  % seconds as milliseconds with two decimals, for a column headed "ms"; — for NaN.
  if (isnan (seconds))
    text = "—";
  else
    text = sprintf ("%.2f", 1e3 * seconds);
  end
end
