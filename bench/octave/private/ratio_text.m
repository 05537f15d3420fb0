function text = ratio_text (value)
  % A speed-up, three digits and ×; — for NaN.
  if (isnan (value))
    text = "—";
  else
    text = sprintf ("%.3g×", value);
  end
end
