% Run in a process whose address space is capped at about 1.5 GB: calls that
% need more end in Octave's error, which names the failure once, and the
% session goes on with its inputs intact and the next calls working.
check_reset ();

function check_out_of_memory (call, label)
  try
    call ();
    check_true (false, sprintf ("%s: no error", label));
  catch err
    check_true (! isempty (err.message) && ! isempty (regexpi (err.message, "memory")), ...
                sprintf ("%s: message '%s' does not speak of memory", label, err.message));
  end
end

check_out_of_memory (@() tilearray (int8 (1), [2^31 - 1, 1]), "tilearray, a 2 GB result");
A = ones (1e8, 1);   % 800 MB, whose copy does not fit beside it
check_out_of_memory (@() unitsum (A), "unitsum, copying 800 MB");
check_true (all (A(1:1000) == 1) && numel (A) == 1e8, "the input is intact");
clear A;
check_bits (tilearray (int8 ([1 2]), [1 2]), int8 ([1 2 1 2]), "tilearray works afterwards");
[B, s] = unitsum ([1 3]);
check_bits (B, [0.25 0.75], "unitsum works afterwards");
check_finish ();
