function [model, x, lengths] = read_peer_problem (file)
  % Reads a problem file that write_peer_problem wrote: the model (prior,
  % transition, means, sigmas), the observations of every sequence and
  % their lengths. Each part is read by its count, so that no buffer
  % larger than the parts is made (em_fresh_fit keeps its session's
  % memory as a user's fit finds it).
  [handle, message] = fopen (file, "r");
  if (handle < 0)
    error ("read_peer_problem: reading %s (%s) failed", file, message);
  end
  cleanup = onCleanup (@() fclose (handle));
  counts = fread (handle, 2, "double", 0, "ieee-le")';
  K = counts(1);
  lengths = fread (handle, counts(2), "double", 0, "ieee-le")';
  model.prior = fread (handle, K, "double", 0, "ieee-le")';
  model.transition = reshape (fread (handle, K * K, "double", 0, "ieee-le"), K, K)';
  model.means = fread (handle, K, "double", 0, "ieee-le")';
  model.sigmas = fread (handle, K, "double", 0, "ieee-le")';
  x = fread (handle, sum (lengths), "double", 0, "ieee-le")';
end
