function section_goals (out, r)
  % The goals as judge_goals judged them, one table per section of goal_table.
  fprintf (out, "## Goals\n\n");
  [~, sections] = goal_table ();
  for s = sections'
    fprintf (out, "### %s\n\n", s.title);
    if (! isempty (s.form) && ! any (strcmp (r.forms, s.form)))
      fprintf (out, "No `%s` form was built, so none of these rows was measured.\n\n", s.form);
    end
    fprintf (out, "%s Measured on %d cores.\n\n", s.description, r.cores);
    fprintf (out, "| case | goal | measured | met? |\n|:---|:---|:---|:---|\n");
    for g = r.goals(strcmp ({r.goals.table}, s.title))
      fprintf (out, "| %s | %s | %s | %s |\n", g.what, g.goal, g.measured, g.verdict);
    end
    fprintf (out, "\n");
  end
end
