function results = results_of (count, f, varargin)
  % The first count results of f (varargin{:}), in a cell. An error passes
  % through as it was raised, identifier and all, which nthargout's does not.
  results = cell (1, count);
  [results{:}] = f (varargin{:});
end
