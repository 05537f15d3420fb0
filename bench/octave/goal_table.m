function [goals, sections] = goal_table ()
  % The goals the performance page judges, one row each, and the tables they
  % are shown in. A goal row holds:
  %   the table (a title of sections below) and the case;
  %   the goal: {relation, bound, words}, where relation is "≥" or "≤" a
  %     bound, or "no" for a count that must be 0; more clauses follow after
  %     "and" or "or". A bound may be a function of the results r;
  %   how the case is measured: a function of r that gives one value per
  %     clause (NaN when not measured) and the text of the measured column;
  %   options: cores, the fewest cores the row is judged on; noise, a share
  %     of the bound within which a miss is put down to noise.
  % Each plug-in's goals are the rows of its goals_<name>.m, where it has
  % one, in the order of source/mex/plugins.txt (plugin_names, tests/octave),
  % with the tables of its own; the goals of every plug-in together follow.
  % Adding a goal is adding a row; a measure not yet written is a function of
  % r in private/, beside the others.
  t.whole = "Whole calls in Octave, the `.oct` form";
  t.kernels = "Kernels";
  t.oct = ".oct";
  t.all_cores_wanted = @(r) 0.5 * min (r.cores, 8);
  % Each table of goals: its title, what its ratios are, and the form of the
  % plug-ins without which none of its rows is measured ("" for none).
  tables = {
    t.whole, "Speed-up: the faster alternative's time ÷ the plug-in's, all cores.", t.oct
    t.kernels, ["From the kernel benchmarks (Google Benchmark); *traffic floor*: one read pass and one " ...
                "memcpy of the transition array."], ""
  };
  rows = cell (0, 5);
  names = plugin_names ();
  for k = 1:numel (names)
    if (exist (fullfile (fileparts (mfilename ("fullpath")), ["goals_" names{k} ".m"]), "file"))
      [own_rows, own_tables] = feval (["goals_" names{k}], t);
      rows = [rows; own_rows];
      tables = [tables; own_tables];
    end
  end
  oct = t.oct;
  rows = [rows; {
    t.whole, "per-call overhead of the `.oct` form: a call of a plug-in that does nothing", ...
        {"≤", 1, "× the do-nothing `.mex` call"}, @(r) donothing_over (r, oct, ".mex"), {"noise", 0.05}
  }];
  goals = cell2struct (rows, {"table", "what", "goal", "measure", "options"}, 2);
  sections = cell2struct (tables, {"title", "description", "form"}, 2);
end
