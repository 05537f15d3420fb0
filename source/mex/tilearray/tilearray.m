% TILEARRAY  Tile an array by whole-block copies.
%
%   B = tilearray (A, counts)
%   B = tilearray (A, c1, c2, ...)
%
%   B is A repeated counts(i) times along each dimension i. Along the
%   dimensions A has, B's extent is A's extent times the count; along further
%   dimensions it is the count itself; dimensions without a count keep A's
%   extent. B has A's class and complexity. The result is created without
%   zero-fill and filled by copying whole blocks of bytes, doubling them,
%   never element by element.
%
%   Inputs:
%     A       a numeric, char or logical array, real or complex, of any number
%             of dimensions; or a sparse, cell or struct array, which is
%             handed with the whole call to xtilearray (beside this file),
%             which tiles it by indexing under the same rules (a sparse
%             result stays two-dimensional).
%     counts  with two inputs: one count per column of counts, taken from
%             its first values (tilearray (A, [2; 3]) reads only the 2); a
%             single count n stands for n along each of the first two
%             dimensions. tilearray (A, []) returns a copy of A.
%     c1, c2, ...
%             with three or more inputs: every element of c1, then of c2,
%             and so on, in storage order; any of them may be [] or hold
%             several counts, and there is no single-count rule, so
%             tilearray (A, [], 5) repeats A five times along dimension 1
%             only.
%     Counts are the real values of full numeric or logical arrays, truncated
%     toward zero (2.9 counts as 2). A count of 0, or a negative one, gives
%     an empty result with an extent of 0 along that dimension.
%
%   Output:
%     B       the tiled array, in the first output slot.
%
%   Bad input ends the call with an error and leaves the inputs and the
%   session intact. Fewer than two inputs fail with
%   "Usage: tilearray(A, [M N ...])". Messages that start with "tilearray:"
%   refuse: a source that is none of the kinds above (a function handle, an
%   object); counts that are sparse or not numeric or logical; a count that
%   is NaN, infinite, or beyond the 32-bit integer range after truncation;
%   and a result whose extents, block sizes or byte size exceed 2^31 - 1.
%
%   Example:
%     tilearray ([1 2; 3 4], [1 2])   % [1 2 1 2; 3 4 3 4]
%     tilearray ([1 2; 3 4], 2)       % 4-by-4
%     B = tilearray (int16 (magic (3)), [2 1 3]);   % 6-by-3-by-3 int16
%     C = tilearray ({1, 'a'}, 2, 3);               % 2-by-6 cell
%
%   See also chainsweep, unitsum.
