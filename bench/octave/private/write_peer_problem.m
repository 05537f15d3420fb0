function write_peer_problem (file, model, x, lengths = numel (x))
  % Writes the problem file that the pomegranate peers read
  % (bench/peers/pomegranate_model.py): K, the number of sequences, their
  % lengths, model's prior, transitions (row by row), means and sigmas, and
  % the observations x of every sequence, one after another.
  K = numel (model.means);
  [handle, message] = fopen (file, "w");
  if (handle < 0)
    error ("write_peer_problem: writing %s (%s) failed", file, message);
  end
  fwrite (handle, [K numel(lengths) lengths(:)' model.prior(:)' reshape(model.transition', 1, []) ...
                   model.means(:)' model.sigmas(:)' x(:)'], "double", 0, "ieee-le");
  fclose (handle);
end
