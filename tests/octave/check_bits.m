function check_bits (actual, expected, label)
  % Bit-for-bit equality of class, size and every value; a failure names the
  % first differing index and both values in hex.
  same = strcmp (class (actual), class (expected)) && isequal (size (actual), size (expected)) ...
         && issparse (actual) == issparse (expected) && iscomplex (actual) == iscomplex (expected);
  if (same)
    a = full (actual(:));
    e = full (expected(:));
    if (isfloat (a))
      bits_of = @(x) typecast (x, ifelse_class (x));
      ra = bits_of (real (a)); re = bits_of (real (e));
      ia = bits_of (imag (a)); ie = bits_of (imag (e));
      differ = find (ra != re | ia != ie, 1);
      if (! isempty (differ))
        same = false;
        label = sprintf ("%s: first difference at index %d: %s != %s", label, differ, ...
                         num2hex (real (a(differ))), num2hex (real (e(differ))));
      end
    else
      same = isequal (a, e);
    end
  else
    label = sprintf ("%s: got %s %s, expected %s %s", label, class (actual), mat2str (size (actual)), ...
                     class (expected), mat2str (size (expected)));
  end
  check_true (same, label);
end

function c = ifelse_class (x)
  if (isa (x, "single"))
    c = "uint32";
  else
    c = "uint64";
  end
end
