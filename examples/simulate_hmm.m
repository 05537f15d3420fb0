% x = simulate_hmm (model, T)
% One path of T states drawn from model (its prior, the rows of its
% transition, and the means and sigmas of its Gaussian emissions) with rand
% as it stands, and an observation at each step drawn with randn.
function x = simulate_hmm (model, T)
  state = zeros (1, T);
  state(1) = find (rand () < cumsum (model.prior), 1);
  for t = 2:T
    state(t) = find (rand () < cumsum (model.transition(state(t - 1), :)), 1);
  end
  x = model.means(state) + model.sigmas(state) .* randn (1, T);
end
