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
%         complexity.
%     s   the sum, a 1-by-1 double, as it was before the division.
%
%   A sum that is zero, negative or NaN is no error: B is an unscaled copy
%   of A and s holds the sum. An empty A gives s = 0. A +Inf among finite
%   values gives s = +Inf, which does scale: the finite values become zeros
%   of their own sign, the infinite one NaN.
%
%   Bad input ends the call with an error whose message starts with
%   "unitsum:", and leaves the inputs and the session intact: no input, or
%   an input that is not a double array (single, integer, logical, char,
%   cell, struct...).
%
%   Example:
%     [B, s] = unitsum ([3 -1 2])    % B = [0.75 -0.25 0.5], s = 4
%     [B, s] = unitsum ([1 -3])      % B = [1 -3], unscaled; s = -2
%     B = unitsum (sparse ([0 2; 3 0]))   % sparse, entries 0.6 and 0.4
%
%   See also chainsweep, tilearray.
