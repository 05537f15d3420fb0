function [rows, sections] = goals_chainpath (t)
  % chainpath's goals: its kernel against its floor, and whole calls against
  % the m-file Viterbi.
  % t holds what every plug-in's goals share (goal_table): the tables
  % t.whole and t.kernels, the form t.oct and t.all_cores_wanted. rows and
  % sections, the tables of its own, are laid out as goal_table's.
  kernels = t.kernels;
  viterbi = "chainpath against the m-file Viterbi, whole calls in Octave";
  rows = {
    kernels, "chainpath, one thread, one matrix, K = 64, T = 5000, ÷ its floor (K² products and maxima per step)", ...
        {"≤", 2, ""}, @(r) kernel_ratio (r, "chainpath/one-matrix/K=64/T=5000/kernel", ...
                                          "chainpath/one-matrix/K=64/T=5000/floor"), {}
    viterbi, "chainpath K = 8, T = 10^4, one matrix", {"≥", 300, "×"}, ...
        @(r) fastest_form (r, "chainpath", "K = 8, T = 10000"), {}
    viterbi, "chainpath K = 64, T = 5000, one matrix", {"≥", 40, "×"}, ...
        @(r) fastest_form (r, "chainpath", "K = 64, T = 5000"), {}
    viterbi, "chainpath K = 256, T = 500, one matrix", {"≥", 20, "×"}, ...
        @(r) fastest_form (r, "chainpath", "K = 256, T = 500"), {}
  };
  sections = {
    viterbi, "The path and its log-probability, the fastest form of the plug-in, all cores.", ""
  };
end
