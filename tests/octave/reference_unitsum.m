function [values, s] = reference_unitsum (A)
  % The stored values of the scaled copy and the sum from their definition, in
  % Octave's own arithmetic: the stored real values added one at a time from +0
  % in storage order, then, when the sum is positive, each divided by it.
  values = stored_values (A);
  s = 0;
  for k = 1:numel (values)
    s = s + real (values(k));
  end
  if (s > 0)
    if (iscomplex (values))
      values = complex (real (values) ./ s, imag (values));
    else
      values = values ./ s;
    end
  end
end
