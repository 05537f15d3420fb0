% em_fresh_fit (problem_file, iterations, answer_file)
% Run by em_peer_rows in an Octave session of its own, with a build's
% folders on the path: fits the start of problem_file (write_peer_problem)
% to its sequences by examples/baum_welch_step.m ("sum"), iterations times,
% in a session where nothing larger than the fit's own arrays has been made
% and freed, as in a user's script that makes its data and fits it. Writes
% to answer_file, as doubles, the fastest of three fits after one to warm
% up in seconds, the minor page faults of a fit on average, and the fitted
% prior, transitions (row by row), means and sigmas.
function em_fresh_fit (problem_file, iterations, answer_file)
  root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
  addpath (fullfile (root, "examples"));
  [start, x, lengths] = read_peer_problem (problem_file);
  fit = @() fit_from (start, x, lengths, iterations);
  model = fit ();
  seconds = Inf;
  before = getrusage ();
  for k = 1:3
    begun = tic ();
    model = fit ();
    seconds = min (seconds, toc (begun));
  end
  after = getrusage ();
  [handle, message] = fopen (answer_file, "w");
  if (handle < 0)
    error ("em_fresh_fit: writing %s (%s) failed", answer_file, message);
  end
  fwrite (handle, [seconds, (after.minflt - before.minflt) / 3, model.prior, reshape(model.transition', 1, []), ...
                   model.means, model.sigmas], "double", 0, "ieee-le");
  fclose (handle);
end

function model = fit_from (model, x, lengths, iterations)
  for k = 1:iterations
    model = baum_welch_step (model, x, "sum", lengths);
  end
end
