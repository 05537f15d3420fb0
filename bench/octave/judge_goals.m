function judged = judge_goals (goals, r)
  % Each goal of goal_table judged on the results r: its table, case, goal
  % text, measured text and verdict ("yes", "**no**", "not measured", or
  % why it was not judged).
  judged = struct ("table", {}, "what", {}, "goal", {}, "measured", {}, "verdict", {});
  for g = goals'
    options = struct (g.options{:});
    [relations, bounds, words, combine] = clauses (g.goal, r);
    [values, measured] = g.measure (r);
    judged(end + 1) = struct ("table", g.table, "what", g.what, "goal", goal_words (relations, bounds, words, combine), ...
                              "measured", measured, "verdict", verdict (relations, bounds, values, combine, options, r));
  end
end

% The clauses of a goal, {relation, bound, words} after one another with
% "and" or "or" between, each bound evaluated on r.
function [relations, bounds, words, combine] = clauses (goal, r)
  relations = goal(1:4:end);
  bounds = goal(2:4:end);
  words = goal(3:4:end);
  combine = "and";
  if (numel (goal) > 3)
    combine = goal{4};
  end
  for k = 1:numel (bounds)
    if (is_function_handle (bounds{k}))
      bounds{k} = bounds{k} (r);
    end
  end
end

function text = goal_words (relations, bounds, words, combine)
  parts = cell (size (relations));
  for k = 1:numel (relations)
    if (strcmp (relations{k}, "no"))
      parts{k} = ["no " words{k}];
    else
      parts{k} = sprintf ("%s %g%s", relations{k}, bounds{k}, words{k});
    end
  end
  text = strjoin (parts, [", " combine " "]);
end

function text = verdict (relations, bounds, values, combine, options, r)
  if (all (isnan (values)))
    text = "not measured";
    return;
  end
  if (isfield (options, "cores") && r.cores < options.cores)
    text = sprintf ("not judged: fewer than %d cores", options.cores);
    return;
  end
  met = false (size (values));
  near = false (size (values));
  noise = 0;
  if (isfield (options, "noise"))
    noise = options.noise;
  end
  for k = 1:numel (values)
    switch (relations{k})
      case "≥"
        met(k) = values(k) >= bounds{k};
        near(k) = values(k) >= bounds{k} * (1 - noise);
      case "≤"
        met(k) = values(k) <= bounds{k};
        near(k) = values(k) <= bounds{k} * (1 + noise);
      case "no"
        met(k) = values(k) == 0;
        near(k) = met(k);
    end
  end
  if (strcmp (combine, "or"))
    met = any (met); near = any (near);
  else
    met = all (met); near = all (near);
  end
  if (met)
    text = "yes";
  elseif (near && noise > 0)
    text = sprintf ("**no**, by less than %g %%, within one run's noise", 100 * noise);
  else
    text = "**no**";
  end
end
