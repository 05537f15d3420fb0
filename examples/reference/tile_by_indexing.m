function B = tile_by_indexing (A, counts)
  % A repeated counts(i) times along dimension i, as an Octave user writes it:
  % indexing with repeated subscripts. counts as tilearray (A, counts) takes
  % it: a single count n stands for n along each of the first two dimensions,
  % and dimensions without a count keep A's extent. The demo and the
  % benchmarks compare tilearray against it.
  if (numel (counts) == 1)
    counts = [counts counts];
  end
  rank = max (ndims (A), numel (counts));
  counts(end+1:rank) = 1;
  subscripts = cell (1, rank);
  for i = 1:rank
    extent = size (A, i);
    subscripts{i} = mod (0:extent * counts(i) - 1, extent) + 1;
  end
  B = A(subscripts{:});
end
