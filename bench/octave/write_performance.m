function write_performance (kernelJson, machineFile, outFile, plotScript, plotImage, forms)
  % The performance page of tools/bench, in four steps:
  %   reading the results: the kernel benchmarks (kernelJson, Google
  %     Benchmark's JSON), the machine (machineFile) and the whole calls,
  %     timed now in this Octave for each of forms (read_results);
  %   judging the goals: each row of goal_table against them (judge_goals);
  %   writing the page outFile, one section after another (write_page);
  %   drawing: a gnuplot script plotScript that draws the whole-call
  %     speed-ups into plotImage, which the page shows (write_plot).
  %
  % A new goal is a row in a plug-in's goals_<name>.m (goal_table.m holds
  % those of every plug-in together). A new measured table is a function of
  % its own that times its calls (a plug-in's calls_<name>.m, which
  % whole_calls.m finds, or a calls_*.m it lists), or a row of the kernel
  % benchmarks, and a section_*.m that writes it, listed in write_page.m.
  r = read_results (kernelJson, machineFile, forms);
  [~, name, extension] = fileparts (plotImage);
  r.image = [name extension];
  r.goals = judge_goals (goal_table (), r);
  write_plot (plotScript, plotImage, r);
  write_page (outFile, r);
end
