% The tilesweep plug-ins at work: a regime-switching hidden Markov model decoded
% with chainsweep and chainpath, tilearray and unitsum on everyday arrays, and a timing
% table against what an Octave user would write instead (the m-files of
% examples/reference). Run by tools/demo.
addpath (fullfile (fileparts (mfilename ("fullpath")), "reference"));

%% 1. A regime-switching model. Daily returns of a market move between three
% regimes; how readily they switch depends on a published stress index, so the
% transition matrix changes from day to day.
yes_no = {"NO", "yes"};
size_text = @(A) strjoin (arrayfun (@num2str, size (A), "UniformOutput", false), "x");

rand ("seed", 2024); randn ("seed", 2024);
names = {"calm", "volatile", "crisis"};
letters = "cvX";
K = 3;
T = 240;
centre = [0.05; -0.05; -0.6];     % mean daily return in each regime, per cent
spread = [0.5; 1.2; 3.0];         % its standard deviation
stress = 1 ./ (1 + exp (-(1:T-1) / 12 + 8)) + 0.3 * (abs ((1:T-1) - 60) < 15);
transition = zeros (K, K, T - 1);   % rows: today's regime; columns: tomorrow's
for s = 1:T-1
  x = stress(s);
  transition(:, :, s) = [0.97 - 0.12*x, 0.03 + 0.09*x, 0.03*x;
                         0.10 - 0.06*x, 0.86,          0.04 + 0.06*x;
                         0.02,          0.10 - 0.06*x, 0.88 + 0.06*x];
end
prior = [0.8 0.15 0.05];

% Simulate one path of regimes and its returns, then forget the regimes.
regime = zeros (1, T);
regime(1) = find (rand () < cumsum (prior), 1);
for t = 2:T
  regime(t) = find (rand () < cumsum (transition(regime(t-1), :, t-1)), 1);
end
returns = centre(regime)' + spread(regime)' .* randn (1, T);
emission = exp (-0.5 * ((returns - centre) ./ spread) .^ 2) ./ (spread * sqrt (2 * pi));

[alpha, forwardScale, beta, backwardScale, gamma, xi] = chainsweep (prior, transition, emission, K, T);
[~, likeliest] = max (gamma);

printf ("== chainsweep: a regime-switching model, %d regimes over %d days\n", K, T);
printf ("Log-likelihood of the returns (sum of log forward scales): %.10f\n", sum (log (forwardScale)));
printf ("Most probable regime each day from gamma (c calm, v volatile, X crisis), above the true one:\n");
for first = 1:60:T
  days = first:min (first + 59, T);
  printf ("  day %3d  %s\n", first, letters(likeliest(days)));
  printf ("     true  %s\n", letters(regime(days)));
end
printf ("Decoded the true regime on %d of %d days\n", sum (likeliest == regime), T);

plain = cell (1, 6);
[plain{:}] = forward_backward_plain (prior, transition, emission);
swept = {alpha, forwardScale, beta, backwardScale, gamma, xi};
labels = {"alpha", "forwardScale", "beta", "backwardScale", "gamma", "xi"};
differences = cellfun (@(a, b) max (abs (a(:) - b(:)) ./ max (abs (b(:)), realmin)), swept, plain);
printf ("Against a plain m-file forward-backward, the largest relative difference in\n ");
printf (" %s %.1e", [labels; num2cell(differences)]{:});
printf (";\n  the log-likelihoods differ by %.1e; the most probable regime agrees on %d of %d days\n", ...
        abs (sum (log (forwardScale)) - sum (log (plain{2}))), sum (likeliest == nthargout (2, @max, plain{5})), T);

% The most probable path as a whole (chainpath, Viterbi) beside each day's own
% most probable regime (gamma): where one day's best guess makes an unlikely
% switch, the path keeps the regime.
[path, path_log] = chainpath (prior, transition, emission, K, T);
[plain_path, plain_log] = viterbi_plain (prior, transition, emission);
printf ("\n== chainpath: the most probable sequence of regimes (Viterbi)\n");
printf ("Log of its probability with the returns: %.10f\n", path_log);
disagree = find (path != likeliest);
printf ("It differs from each day's most probable regime on %d of %d days", numel (disagree), T);
if (isempty (disagree))
  printf ("\n");
else
  printf (":\n  day  %s\n", sprintf ("%4d", disagree(1:min (end, 15))));
  printf ("  path %s\n", sprintf ("%4s", num2cell (letters(path(disagree(1:min (end, 15)))))'{:}));
  printf ("  gamma%s\n", sprintf ("%4s", num2cell (letters(likeliest(disagree(1:min (end, 15)))))'{:}));
end
printf ("The path decodes the true regime on %d of %d days; the same path as a plain m-file Viterbi on %d of %d days, ", ...
        sum (path == regime), T, sum (path == plain_path), T);
printf ("its log-probability within %.1e\n", abs (path_log - plain_log));

%% 2. tilearray: repeated patterns built by block copies.
printf ("\n== tilearray: arrays repeated by whole-block copies\n");
[u, v] = meshgrid (1:32);
tile = uint8 (cat (3, 8 * u - 1, 8 * v - 1, 255 * (mod (floor (u / 8) + floor (v / 8), 2))));
hourly = 0.6 + 0.4 * sin (((0:23) - 7) * pi / 12);         % one day's load profile
phases = exp (2i * pi * (0:15) / 16);                       % a row of unit phasors
cases = {
  "an RGB image tile as 3-by-4 wallpaper", tile,                        {3, 4}
  "a day's hourly profile for a year",     hourly,                      {[365 1]}
  "complex phasors as 8 pages",            phases,                      {[1 1 8]}
  "regime names, a cell array",            names,                       {2, 1}
  "a sparse identity, 2-by-3 blocks",      speye(3),                    {[2 3]}
};
for k = 1:rows (cases)
  [what, A, counts] = cases{k, :};
  B = tilearray (A, counts{:});
  same = isequal (B, tile_by_indexing (A, [counts{:}])) && strcmp (class (B), class (A));
  printf ("  %-40s %-12s -> %-12s %-8s same as indexing: %s\n", what, size_text (A), size_text (B), ...
          class (B), yes_no{1 + same});
end

%% 3. unitsum: scale to a total of one when the total is positive.
printf ("\n== unitsum: distributions from counts and weights\n");
counts = histc (returns, [-Inf, -8:0.5:8, Inf]);
[p, total] = unitsum (counts);
printf ("  histogram of the %d returns: total %g, the scaled copy sums to %.15g\n", T, total, sum (p));
pairs = sparse (regime(1:end-1), regime(2:end), 1, K, K);
[joint, total] = unitsum (pairs);
printf ("  sparse regime-to-regime counts: %d stored of %d, total %g; the joint distribution keeps the pattern: %s\n", ...
        nnz (pairs), K * K, total, yes_no{1 + (issparse (joint) && isequal (joint != 0, pairs != 0))});
[scaled, total] = unitsum ([2 -5 1]);
printf ("  signed weights [2 -5 1]: total %g, not positive, so the copy is left as it is: %s\n", ...
        total, mat2str (scaled));
weights = rand (400, 300);
printf ("  against A ./ sum (A(:)) on a 400-by-300 matrix: bit for bit the same: %s\n", ...
        yes_no{1 + isequal (unitsum (weights), weights ./ sum (weights(:)))});

%% 4. Timing: each plug-in against what an Octave user would write instead.
printf ("\n== Timing, best of 5 runs\n");
Kt = 8; Tt = 20000;
At = rand (Kt, Kt, Tt - 1); At = At ./ sum (At, 2);
et = rand (Kt, Tt); pt = ones (1, Kt) / Kt;
image = rand (300, 400);
big = rand (2000, 1500);
tasks = {
  sprintf("forward-backward, K=%d, T=%d", Kt, Tt), @() chainsweep (pt, At, et, Kt, Tt), ...
      @() forward_backward_plain (pt, At, et), "a matrix-vector product per step"
  sprintf("Viterbi path, K=%d, T=%d", Kt, Tt), @() chainpath (pt, At, et, Kt, Tt), ...
      @() viterbi_plain (pt, At, et), "max (d + log (A), [], 1) per step"
  "300-by-400 doubles tiled [4 3 2]", @() tilearray (image, [4 3 2]), ...
      @() tile_by_indexing (image, [4 3 2]), "indexing with repeated subscripts"
  "2000-by-1500 doubles scaled to sum 1", @() unitsum (big), ...
      @() big ./ sum (big(:)), "A ./ sum (A(:))"
};
printf ("  %-38s %12s %12s %9s   %s\n", "task", "plug-in", "Octave", "speed-up", "Octave code timed");
for k = 1:rows (tasks)
  [what, swept_call, plain_call, plain_text] = tasks{k, :};
  swept_time = best_time (swept_call);
  plain_time = best_time (plain_call);
  printf ("  %-38s %9.2f ms %9.2f ms %8.1fx   %s\n", what, 1e3 * swept_time, 1e3 * plain_time, ...
          plain_time / swept_time, plain_text);
end
