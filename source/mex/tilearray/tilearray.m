% TILEARRAY  Tile an array by whole-block copies.
%
%   B = tilearray (A, counts)
%   B = tilearray (A, c1, c2, ...)
%
%   B is A repeated counts(i) times along each dimension i. Along the
%   dimensions A has, B's extent is A's extent times the count; along further
%   dimensions it is the count itself; dimensions without a count keep A's
%   extent. B has A's class and complexity, except that Octave hands back
%   a complex result whose imaginary parts are all zero as real, as it does
%   with every such value: isreal (tilearray (complex ([1 2], [0 0]), 2))
%   is true. The result is created without zero-fill and filled by copying
%   whole blocks of bytes, doubling them, never element by element.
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
%   Bad input ends the call with an error whose identifier says why, and
%   leaves the inputs and the session intact:
%     tilearray:usage   fewer than two inputs, with the message
%                       "Usage: tilearray(A, [M N ...])";
%   and with messages that start with "tilearray:",
%     tilearray:outputCount  more than one result asked for, whatever A is
%                       (xtilearray is not called);
%     tilearray:source  a source that is none of the kinds above (a function
%                       handle, an object);
%     tilearray:counts  counts that are sparse or not numeric or logical; a
%                       count that is NaN, infinite, or beyond the 32-bit
%                       integer range after truncation;
%     tilearray:sparse  a sparse source with a count other than 1 beyond the
%                       second dimension ("counts beyond the second must
%                       be 1");
%     tilearray:size    more than 2^31 - 1 counts, or a result whose
%                       extents, block sizes or byte size (element count for
%                       cell and struct arrays) exceed 2^31 - 1;
%     tilearray:range   in Octave, a source with an extent beyond 2^31 - 1,
%                       which the plug-ins' 32-bit host interface cannot
%                       pass ("an array extent beyond the 32-bit range of
%                       this interface").
%
%   Example:
%     tilearray ([1 2; 3 4], [1 2])   % [1 2 1 2; 3 4 3 4]
%     tilearray ([1 2; 3 4], 2)       % 4-by-4
%     B = tilearray (int16 (magic (3)), [2 1 3]);   % 6-by-3-by-3 int16
%     C = tilearray ({1, 'a'}, 2, 3);               % 2-by-6 cell
%
%   See also chainsweep, unitsum.

%!demo
%! ## A chessboard from one 2-by-2 block.
%! board = tilearray ([0 1; 1 0], 4)
%! ## A day's three shifts for every day of a week: a cell array, tiled by xtilearray.
%! week = tilearray ({"early", "late", "night"}, [1 7]);
%! printf ("%d shifts: %s ...\n", numel (week), strjoin (week(1:6), " "));

%!shared A
%! A = [1 2 3; 4 5 6];

%!test
%! ## Both call forms against Octave's repmat.
%! assert (tilearray (A, [2 3]), repmat (A, 2, 3));
%! assert (tilearray (A, 2, 3), repmat (A, 2, 3));
%! assert (tilearray (A, 3), repmat (A, 3, 3));            # one count: both dimensions
%! assert (tilearray (A, [2 1 3]), repmat (A, [2 1 3]));   # pages beyond A's dimensions
%! assert (tilearray (A, [2 3], 4), repmat (A, [2 3 4]));  # inputs concatenated
%! assert (tilearray (A, [], 5), repmat (A, 5, 1));        # no single-count rule here

%!test
%! ## Which values count: one per column, the first stored ones, truncated.
%! assert (tilearray (A, [2; 3]), repmat (A, 2, 2));
%! assert (tilearray (A, [2 3; 4 5]), repmat (A, 2, 4));
%! assert (tilearray (A, 2.9), repmat (A, 2, 2));
%! assert (tilearray (A, [2+5i 3]), repmat (A, 2, 3));    # only real parts count
%! assert (tilearray (A, int8 ([1 2])), repmat (A, 1, 2));
%! assert (tilearray (A, []), A);

%!test
%! ## Zero and negative counts give empty results of A's class.
%! assert (size (tilearray (A, [2 0])), [4 0]);
%! assert (size (tilearray (A, -1)), [0 0]);
%! assert (size (tilearray (A, [1 1 0])), [2 3 0]);
%! assert (class (tilearray (int8 (A), 0)), "int8");

%!test
%! ## Class and complexity are A's, for every class tiled by block copies.
%! for make = {@double, @single, @int8, @uint16, @int32, @uint64, @char, @logical}
%!   source = make{1} (A);
%!   B = tilearray (source, [1 2 2]);
%!   assert (class (B), class (source));
%!   assert (B, repmat (source, [1 2 2]));
%! end
%! Z = A + 1i * fliplr (A);
%! assert (tilearray (Z, [2 1]), repmat (Z, 2, 1));
%! assert (tilearray (single (Z), [2 1]), repmat (single (Z), 2, 1));
%! ## Octave narrows a complex value with no imaginary part to real.
%! assert (isreal (tilearray (complex ([1 2], [0 0]), 2)));

%!test
%! ## Sparse, cell and struct arrays go to xtilearray, under the same rules.
%! S = sparse ([1 0 2; 0 3 0]);
%! assert (tilearray (S, [2 3]), repmat (S, 2, 3));
%! assert (issparse (tilearray (S, 2)));
%! C = {1, "a"; [2 3], {4}};
%! assert (tilearray (C, 2, 3), repmat (C, 2, 3));
%! s = struct ("v", {1, 2});
%! assert (tilearray (s, [1 1 2]), repmat (s, [1 1 2]));

%!error <Usage: tilearray\(A, \[M N \.\.\.\]\)> tilearray (A)
%!error <tilearray: A must be a numeric, char, logical, sparse, cell or struct array> tilearray (@sin, 2)
%!error <tilearray: counts must be finite and within the 32-bit integer range> tilearray (A, [2 NaN])
%!error <tilearray: counts must be finite and within the 32-bit integer range> tilearray (A, 2^31)
%!error <tilearray: counts must be full numeric or logical arrays> tilearray (A, "2")
%!error <tilearray: counts must be full numeric or logical arrays> tilearray (A, sparse (2))
%!error <tilearray: a sparse result has two dimensions, so counts beyond the second must be 1> tilearray (speye (2), [1 1 3])
%!error <tilearray: the result exceeds 2\^31 - 1 bytes> tilearray (1, [2^28 1])
%!error <tilearray: the result's extent along dimension 1 exceeds 2\^31 - 1> tilearray ([1; 2], [2^30 1])
%!error <tilearray: asked for 2 results, but it gives 1> [B, C] = tilearray (A, 2)
%!error id=tilearray:outputCount [B, C] = tilearray ({1}, 2)
%!error id=tilearray:usage tilearray ()
%!error id=tilearray:source tilearray (containers.Map (), 2)
%!error id=tilearray:counts tilearray (A, {2})
%!error id=tilearray:sparse tilearray (speye (2), 1, 1, 2)
%!error id=tilearray:size tilearray (1, [1 1 65536 32768])
%!error id=tilearray:range tilearray (zeros (0, 3e9), 2)
