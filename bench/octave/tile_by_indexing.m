% B = tile_by_indexing (A, counts)
% A repeated counts(d) times along each dimension d, by indexing with
% repeated subscripts computed in the call: the benchmarks' alternative to
% tilearray.
function B = tile_by_indexing (A, counts)
  subscripts = cell (1, numel (counts));
  for d = 1:numel (counts)
    extent = size (A, d);
    subscripts{d} = mod (0:extent * counts(d) - 1, extent) + 1;
  end
  B = A(subscripts{:});
end
