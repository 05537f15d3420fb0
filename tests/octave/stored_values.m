function values = stored_values (A)
  % The values an array stores, as a column in storage order: every element of
  % a dense array, only the stored entries of a sparse one (zeros included).
  if (issparse (A))
    [~, ~, values] = find (A);
  else
    values = A(:);
  end
end
