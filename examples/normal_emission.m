function emission = normal_emission (model, x)
  % The likelihood of each observation of x (a row) in each state of a
  % hidden Markov model whose state i emits a normal observation of mean
  % model.means(i) and standard deviation model.sigmas(i): K-by-T, as
  % chainsweep and chainpath take their emission.
  emission = exp (-0.5 * ((x - model.means(:)) ./ model.sigmas(:)) .^ 2) ./ (sqrt (2 * pi) * model.sigmas(:));
end
