function B = xtilearray (A, varargin)
  % B = xtilearray (A, counts) or xtilearray (A, c1, c2, ...)
  %
  % Tiles the sparse, cell and struct arrays that the tilearray plug-in hands
  % over, by indexing with repeated subscripts, under tilearray's own rules:
  % with two inputs one count per column of counts (at most as many as it
  % holds), a single count standing for both of the first two dimensions;
  % with more inputs every element of c1, c2, ... in storage order. Counts are
  % truncated toward zero, negative ones taken as 0, and dimensions without a
  % count keep their extent. Its refusals are tilearray's, with the same
  % messages and identifiers: tilearray:usage, tilearray:source,
  % tilearray:counts, tilearray:sparse (a sparse result has two dimensions,
  % so counts beyond the second must be 1) and tilearray:size.
  if (nargin < 2)
    error ('tilearray:usage', 'Usage: tilearray(A, [M N ...])');
  end
  if (~ (isnumeric (A) || ischar (A) || islogical (A) || iscell (A) || isstruct (A)))
    error ('tilearray:source', 'tilearray: A must be a numeric, char, logical, sparse, cell or struct array');
  end

  if (nargin == 2)
    extents = size (varargin{1});
    columns = prod (extents(2:end));
    counts = readCounts (varargin{1}, min (columns, numel (varargin{1})));
    if (numel (counts) == 1)
      counts = [counts counts];
    end
  else
    counts = zeros (1, 0);
    for k = 1:numel (varargin)
      counts = [counts readCounts(varargin{k}, numel (varargin{k}))];
    end
  end

  srcDims = size (A);
  outRank = max (numel (srcDims), numel (counts));
  counts(end+1:outRank) = 1;
  srcDims(end+1:outRank) = 1;
  outDims = srcDims .* counts;
  limit = 2^31 - 1;
  beyond = find (outDims > limit, 1);
  if (~ isempty (beyond))
    error ('tilearray:size', sprintf ('tilearray: the result''s extent along dimension %d exceeds 2^31 - 1', beyond));
  end
  % Products are formed only when no factor is 0, so that none can overflow to Inf * 0.
  extra = counts(numel (size (A))+1:end);
  if (all (extra > 0) && prod (extra) > limit)
    error ('tilearray:size', 'tilearray: the product of the counts beyond the source''s dimensions exceeds 2^31 - 1');
  end
  % Every element of a cell or struct array is held; a sparse one holds only its entries.
  if (~ issparse (A) && all (outDims > 0) && prod (outDims) > limit)
    error ('tilearray:size', 'tilearray: the result exceeds 2^31 - 1 elements');
  end

  % An empty result needs no subscripts, however long its other extents are.
  if (~ issparse (A) && any (outDims == 0))
    B = reshape (A([]), outDims);
    return;
  end

  if (issparse (A))
    if (any (counts(3:end) ~= 1))
      error ('tilearray:sparse', 'tilearray: a sparse result has two dimensions, so counts beyond the second must be 1');
    end
    outRank = 2;
  end
  subscripts = cell (1, outRank);
  for i = 1:outRank
    subscripts{i} = mod (0:outDims(i)-1, srcDims(i)) + 1;
  end
  B = A(subscripts{:});
end

function counts = readCounts (input, howMany)
  % The first howMany stored real values, truncated toward zero, negatives as 0.
  if (issparse (input) || ~ (isnumeric (input) || islogical (input)))
    error ('tilearray:counts', 'tilearray: counts must be full numeric or logical arrays');
  end
  values = input(1:howMany);
  counts = fix (double (real (values(:)')));
  if (~ all (counts >= -2^31 & counts <= 2^31 - 1))
    error ('tilearray:counts', 'tilearray: counts must be finite and within the 32-bit integer range');
  end
  counts(counts < 0) = 0;
  counts = reshape (counts, 1, []);
end

%!test
%! ## Sparse, cell and struct arrays against Octave's repmat, under tilearray's count rules.
%! S = sparse ([1 0 2; 0 3 0]);
%! assert (xtilearray (S, [2 3]), repmat (S, 2, 3));
%! assert (xtilearray (S, 2), repmat (S, 2, 2));
%! assert (xtilearray (S, 2, 1, 1), repmat (S, 2, 1));
%! assert (issparse (xtilearray (S, [1 2 1])));
%! C = {1, "a"; [2 3], {4}};
%! assert (xtilearray (C, [], 2), repmat (C, 2, 1));
%! assert (xtilearray (C, [2; 5]), repmat (C, 2, 2));
%! assert (xtilearray (C, 2.9, int8 (2)), repmat (C, 2, 2));
%! assert (xtilearray (C, [1 1 3]), repmat (C, [1 1 3]));
%! s = struct ("v", {1, 2, 3});
%! assert (xtilearray (s, [2 1]), repmat (s, 2, 1));
%! assert (size (xtilearray (s, [-1 2])), [0 6]);

%!error <Usage: tilearray\(A, \[M N \.\.\.\]\)> xtilearray ({1})
%!error id=tilearray:usage xtilearray ({1})
%!error id=tilearray:source xtilearray (@sin, 2)
%!error id=tilearray:counts xtilearray ({1}, NaN)
%!error id=tilearray:counts xtilearray ({1}, {2})
%!error id=tilearray:sparse xtilearray (speye (2), [1 1 2])
%!error id=tilearray:size xtilearray ({1; 2}, [2^30 1])
