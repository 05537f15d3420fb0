function text = goal_text (value, goal, relation)
  % A ratio in a table column with its goal beside it ("0.94 (≤ 1.15 met)"),
  % or alone when the column sets no goal there (goal NaN); — for NaN.
  if (isnan (value))
    text = "—";
  elseif (isnan (goal))
    text = sprintf ("%.2f", value);
  else
    if (strcmp (relation, "≤"))
      met = value <= goal;
    else
      met = value >= goal;
    end
    if (met)
      text = sprintf ("%.2f (%s %g met)", value, relation, goal);
    else
      text = sprintf ("%.2f (%s %g **missed**)", value, relation, goal);
    end
  end
end
