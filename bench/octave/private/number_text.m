function text = number_text (value)
  % A plain ratio with two decimals; — for NaN.
  if (isnan (value))
    text = "—";
  else
    text = sprintf ("%.2f", value);
  end
end
