% The shared vectors in Octave: every call in tests/vectors/shared_vectors.txt,
% each result compared bit for bit with what an independent reference gave
% (tools/support/make-vectors). The standalone and the 32-bit Windows runs check the
% same file. A plug-in not built is skipped.
check_reset ();

function values = read_values (tokens, class_name)
  % Bit patterns in hex to elements of the class; char is written as 16-bit code units.
  if (isempty (tokens))
    values = zeros (0, 1, class_name);
  elseif (strcmp (class_name, "char"))
    values = char (hex2num (tokens(:), "uint16"));
  elseif (strcmp (class_name, "logical"))
    values = logical (hex2num (tokens(:), "uint8"));
  else
    values = hex2num (tokens(:), class_name);
  end
end

function A = read_array (tokens)
  % tokens: what follows "in" or "out" on a line of the file.
  if (strcmp (tokens{1}, "sparse"))
    complex_part = strcmp (tokens{2}, "complex");
    m = str2double (tokens{3}); n = str2double (tokens{4}); stored = str2double (tokens{5});
    at = 6;
    column_starts = str2double (tokens(at:at + n));
    at += n + 1;
    row_indices = str2double (tokens(at:at + stored - 1)) + 1;
    at += stored;
    columns = zeros (1, stored);
    for c = 1:n
      columns(column_starts(c) + 1:column_starts(c + 1)) = c;
    end
    values = read_values (tokens(at:at + stored - 1), "double");
    if (complex_part)
      values = complex (values, read_values (tokens(at + stored:end), "double"));
    end
    A = sparse (row_indices, columns, values, m, n);
  else
    class_name = tokens{2};
    complex_part = strcmp (tokens{3}, "complex");
    ndims_given = str2double (tokens{4});
    dims = str2double (tokens(5:4 + ndims_given));
    count = prod (dims);
    at = 5 + ndims_given;
    A = reshape (read_values (tokens(at:at + count - 1), class_name), dims);
    if (complex_part)
      A = complex (A, reshape (read_values (tokens(at + count:end), class_name), dims));
    end
  end
end

here = fileparts (mfilename ("fullpath"));
fid = fopen (fullfile (here, "..", "vectors", "shared_vectors.txt"));
check_true (fid >= 0, "the shared vectors file opens");
calls = {};
while (true)
  line = fgetl (fid);
  if (! ischar (line))
    break;
  end
  tokens = strsplit (strtrim (line), " ");
  switch (tokens{1})
    case "call"
      calls{end + 1} = struct ("plugin", tokens{2}, "nlhs", str2double (tokens{3}), "label", tokens{4}, ...
                               "inputs", {{}}, "outputs", {{}});
    case "in"
      calls{end}.inputs{end + 1} = read_array (tokens(2:end));
    case "out"
      calls{end}.outputs{end + 1} = read_array (tokens(2:end));
  end
end
fclose (fid);

skipped = {};
for k = 1:numel (calls)
  call = calls{k};
  if (exist (call.plugin) != 3)
    skipped = union (skipped, {call.plugin});
    continue;
  end
  label = [call.plugin " " call.label];
  results = cell (1, call.nlhs);
  try
    [results{:}] = feval (call.plugin, call.inputs{:});
  catch err
    check_true (false, sprintf ("%s: %s", label, err.message));
    continue;
  end
  for r = 1:numel (call.outputs)
    check_bits (results{r}, call.outputs{r}, sprintf ("%s, result %d", label, r));
  end
end
check_true (numel (calls) > 0, "the file holds calls");
for k = 1:numel (skipped)
  printf ("skipped: %s is not built\n", skipped{k});
end

check_finish ();
