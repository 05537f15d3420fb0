% A small hidden Markov model decoded with chainsweep: two weather regimes,
% observed through a noisy daily reading, with a transition matrix that
% changes from day to day (the regimes grow stickier over the week).
K = 2;                          % states: 1 = calm, 2 = stormy
T = 7;                          % days
prior = [0.8 0.2];
transition = zeros (K, K, T - 1);
for s = 1:T-1
  stay = 0.6 + 0.05 * s;        % rows are today's state, columns tomorrow's
  transition(:, :, s) = [stay 1-stay; 1-stay stay];
end
% Likelihood of each day's reading in each state (rows: states, columns: days).
emission = [0.9 0.8 0.2 0.1 0.3 0.7 0.9;
            0.1 0.3 0.7 0.9 0.8 0.4 0.2];

[alpha, forwardScale, beta, backwardScale, gamma, xi] = chainsweep (prior, transition, emission, K, T);

printf ("Posterior probability of each state (rows) on each day (columns):\n");
printf ("  calm:   "); printf (" %6.4f", gamma(1, :)); printf ("\n");
printf ("  stormy: "); printf (" %6.4f", gamma(2, :)); printf ("\n");
printf ("Log-likelihood of the readings: %.12f\n", sum (log (forwardScale)));
[~, likeliest] = max (gamma);
names = {"calm", "stormy"};
printf ("Most probable state each day: %s\n", strjoin (names(likeliest), " "));
