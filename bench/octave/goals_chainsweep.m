function [rows, sections] = goals_chainsweep (t)
  % chainsweep's goals: its whole call against its kernel, its kernels against
  % their traffic floors and on every core, fewer outputs, and the m-file.
  % t holds what every plug-in's goals share (goal_table): the tables
  % t.whole and t.kernels, the form t.oct and t.all_cores_wanted. rows and
  % sections, the tables of its own, are laid out as goal_table's.
  whole = t.whole;
  kernels = t.kernels;
  oct = t.oct;
  all_cores_wanted = t.all_cores_wanted;
  mfile = "chainsweep against the m-file, whole calls in Octave";
  rows = {
    whole, "chainsweep K = 64, T = 5000, six outputs, against the kernel on the same sizes", {"≤", 2, "× the kernel"}, ...
        @(r) call_over_kernel (r, "K = 64, T = 5000", "chainsweep/K=64/T=5000", oct), {}
    kernels, "chainsweep, one thread, K = 64, T = 10000, ÷ traffic floor", {"≤", 1.5, ""}, ...
        @(r) kernel_ratio (r, "chainsweep/K=64/T=10000/kernel", "chainsweep/K=64/T=10000/traffic"), {}
    kernels, "chainsweep, one thread, K = 512, T = 200, ÷ traffic floor", {"≤", 1.5, ""}, ...
        @(r) kernel_ratio (r, "chainsweep/K=512/T=200/kernel", "chainsweep/K=512/T=200/traffic"), {}
    kernels, "chainsweep, one thread, K = 4, T = 100000, ÷ traffic floor", {"≤", 2.5, ""}, ...
        @(r) kernel_ratio (r, "chainsweep/K=4/T=100000/kernel", "chainsweep/K=4/T=100000/traffic"), {}
    kernels, "chainsweep, all cores, K = 512, T = 200", ...
        {"≥", all_cores_wanted, "× over one thread", "or", "≤", 1.3, " × the all-core traffic floor"}, ...
        @(r) all_cores_gain (r, "chainsweep/K=512/T=200"), {}
    kernels, "chainsweep, all cores, K = 64, T = 10000", ...
        {"≥", all_cores_wanted, "× over one thread", "or", "≤", 1.3, " × the all-core traffic floor"}, ...
        @(r) all_cores_gain (r, "chainsweep/K=64/T=10000"), {}
    kernels, "chainsweep, whole call through the standalone host, nlhs = 2 against nlhs = 6, K = 64, T = 10^4", ...
        {"≥", 3, "× faster", "and", "no", [], "K×K×(T−1) block created"}, ...
        @(r) fewer_outputs (r, "chainsweep-call/K=64/T=10000"), {}
    mfile, "chainsweep K = 256, T = 100", {"≥", 5, "×"}, @(r) fastest_form (r, "chainsweep", "K = 256, T = 100"), {}
    mfile, "chainsweep K = 64, T = 1000", {"≥", 15, "×"}, @(r) fastest_form (r, "chainsweep", "K = 64, T = 1000"), {}
  };
  sections = {
    mfile, "Six outputs, the fastest form of the plug-in, all cores.", ""
  };
end
