function B = reference_tiling (A, counts)
  % A tiled by indexing with repeated subscripts: along dimension i the
  % subscripts 1:size (A, i), written out counts(i) times one after another.
  % counts holds a count for every dimension of A, and maybe more.
  subscripts = cell (1, numel (counts));
  for i = 1:numel (counts)
    subscripts{i} = zeros (1, 0);
    for k = 1:counts(i)
      subscripts{i} = [subscripts{i}, 1:size(A, i)];
    end
  end
  B = A(subscripts{:});
end
