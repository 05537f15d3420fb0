% The demo runs to its end, and every agreement it reports holds.
check_reset ();
root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
output = evalc (sprintf ("run ('%s')", fullfile (root, "examples", "demo.m")));
check_true (! isempty (regexp (output, "Log-likelihood [^\n]*: -[0-9]+\\.[0-9]+", "once")), "the demo prints the log-likelihood");
check_true (! isempty (regexp (output, "agrees on (\\d+) of \\1 days", "once")), ...
            "chainsweep and the plain m-file agree on the most probable regime every day");
check_true (numel (strfind (output, "yes")) == 7 && isempty (strfind (output, "NO")), ...
            "every tiling and scaling the demo compares is the same as Octave's");
check_true (! isempty (strfind (output, "Timing")), "the demo reaches its timing table");
check_finish ();
