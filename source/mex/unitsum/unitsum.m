% UNITSUM  Divide an array by its sum when that sum is positive.
%
%   [B, s] = unitsum (A)
%   B = unitsum (A)
%
%   s is the sum of the values A stores, added one at a time from +0.0 in
%   storage order. B is a copy of A whose stored values are divided by s
%   when 0 < s, so that they then sum to 1 up to rounding; each value is
%   truly divided by s, not multiplied by its reciprocal. A is never changed.
%
%   Input:
%     A   a double array of any shape: dense, whose every element counts, in
%         column-major order; or sparse, whose stored entries alone count,
%         so that B keeps A's sparsity pattern. For a complex A only the
%         real parts are summed and scaled; the imaginary parts stay as
%         they are. Further inputs are ignored.
%
%   Outputs:
%     B   A's copy, scaled or not, with A's class, shape, sparsity and
%         complexity, except that Octave hands back a complex result whose
%         imaginary parts are all zero as real, as it does with every such
%         value: isreal (unitsum (complex ([1 2], [0 0]))) is true.
%     s   the sum, a 1-by-1 double, as it was before the division.
%
%   A sum that is zero, negative or NaN is no error: B is an unscaled copy
%   of A and s holds the sum. An empty A gives s = 0. A +Inf among finite
%   values gives s = +Inf, which does scale: the finite values become zeros
%   of their own sign, the infinite one NaN.
%
%   Bad input ends the call with an error whose message starts with
%   "unitsum:" and whose identifier says why, and leaves the inputs and the
%   session intact:
%     unitsum:outputCount more than two results asked for;
%     unitsum:inputCount  no input;
%     unitsum:class       an input that is not a double array (single,
%                         integer, logical, char, cell, struct...);
%     unitsum:size        a dense input of more than 2^31 - 1 values;
%     unitsum:range       in Octave, an input with an extent beyond
%                         2^31 - 1, which the 32-bit host interface cannot
%                         pass.
%
%   Example:
%     [B, s] = unitsum ([3 -1 2])    % B = [0.75 -0.25 0.5], s = 4
%     [B, s] = unitsum ([1 -3])      % B = [1 -3], unscaled; s = -2
%     B = unitsum (sparse ([0 2; 3 0]))   % sparse, entries 0.6 and 0.4
%
%   See also chainsweep, tilearray.

%!demo
%! ## A distribution from counts: how often each face came up in 60 throws of a die.
%! faces = [8 11 9 12 7 13];
%! [p, throws] = unitsum (faces);
%! printf ("%d throws; the share of each face:\n", throws);
%! printf ("  %d: %.4f\n", [1:6; p]);

%!test
%! ## The sum added from +0 in column-major order, and a true division by it.
%! A = [0.1 0.7; 0.2 -0.3; 1e-17 0.4];
%! total = 0;
%! for v = A(:)'
%!   total += v;
%! end
%! [B, s] = unitsum (A);
%! assert (s, total);
%! assert (B, A ./ total);
%! assert (unitsum ([1 2; 3 4]), [0.1 0.2; 0.3 0.4]);

%!test
%! ## Only a positive sum scales: zero, negative and NaN sums give an unscaled copy.
%! [B, s] = unitsum ([1 -3]);
%! assert ({B, s}, {[1 -3], -2});
%! [B, s] = unitsum (zeros (2, 3));
%! assert ({B, s}, {zeros(2, 3), 0});
%! [B, s] = unitsum ([1 NaN]);
%! assert ({B, s}, {[1 NaN], NaN});
%! [B, s] = unitsum (zeros (0, 3));
%! assert ({B, s}, {zeros(0, 3), 0});

%!test
%! ## Sparse: the stored entries alone, the pattern kept; complex: real parts only.
%! A = sparse ([0 2 0; 3 0 5]);
%! [B, s] = unitsum (A);
%! assert (s, 10);
%! assert (issparse (B) && isequal (B != 0, A != 0));
%! assert (nonzeros (B), nonzeros (A) / 10);
%! [B, s] = unitsum ([1+5i 3-2i]);
%! assert (s, 4);
%! assert (B, complex ([0.25 0.75], [5 -2]));
%! ## Octave narrows a complex result with no imaginary part to a real one.
%! assert (isreal (unitsum (complex ([1 2], [0 0]))));

%!test
%! ## +Inf among finite values scales: zeros of their own sign, and NaN.
%! [B, s] = unitsum ([1 -2 Inf]);
%! assert (s, Inf);
%! assert (B, [0 -0 NaN]);
%! assert (signbit (B(1:2)), [false true]);

%!error <unitsum: expected one input> unitsum ()
%!error <unitsum: the input must be a double array> unitsum (single ([1 2]))
%!error <unitsum: the input must be a double array> unitsum (int8 ([1 2]))
%!error <unitsum: the input must be a double array> unitsum ([true false])
%!error <unitsum: the input must be a double array> unitsum ({1, 2})
%!error <unitsum: asked for 3 results, but it gives 2> [B, s, t] = unitsum ([1 2])
%!error id=unitsum:outputCount [B, s, t] = unitsum ()
%!error id=unitsum:inputCount unitsum ()
%!error id=unitsum:class unitsum (sparse ([true false]))
%!error <unitsum: an array extent beyond the 32-bit range> unitsum (zeros (0, 3e9))
%!error id=unitsum:range unitsum (zeros (0, 3e9))
