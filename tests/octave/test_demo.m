% The demo runs to its end, and every agreement it reports holds; no example
% hides a function of Octave's, and `demo chainsweep` works with examples/ on the path.
check_reset ();
root = fileparts (fileparts (fileparts (mfilename ("fullpath"))));
% No example hides a function of Octave's: looked up before any of them runs.
examples = fullfile (root, "examples");
for file = dir (fullfile (examples, "*.m"))'
  name = file.name(1:end - 2);
  check_true (isempty (which (name)), sprintf ("examples/%s.m has a name of its own, not %s's", name, which (name)));
end
output = evalc (sprintf ("run ('%s')", fullfile (root, "examples", "regime_demo.m")));
check_true (! isempty (regexp (output, "Log-likelihood [^\n]*: -[0-9]+\\.[0-9]+", "once")), "the demo prints the log-likelihood");
check_true (! isempty (regexp (output, "agrees on (\\d+) of \\1 days", "once")), ...
            "chainsweep and the plain m-file agree on the most probable regime every day");
check_true (! isempty (regexp (output, "the same path as a plain m-file Viterbi on (\\d+) of \\1 days", "once")), ...
            "chainpath and the plain m-file Viterbi agree on every day of the path");
check_true (numel (strfind (output, "yes")) == 7 && isempty (strfind (output, "NO")), ...
            "every tiling and scaling the demo compares is the same as Octave's");
check_true (! isempty (strfind (output, "Timing")), "the demo reaches its timing table");

% tools/demo's figure of the decoded model: a PNG, drawn off-screen.
file = [tempname() ".png"];
here = cd (fullfile (root, "examples"));
draw_decoded_model (gamma, regime, names, file);
cd (here);
fid = fopen (file);
check_true (fid >= 0 && isequal (fread (fid, 8)', [137 80 78 71 13 10 26 10]), "the figure of the decoded model is a PNG");
if (fid >= 0)
  fclose (fid);
  delete (file);
end

% examples/ on the path (as fit_hmm and baum_welch_step need) leaves
% `demo chainsweep` working.
addpath (examples);
shown = evalc ("demo chainsweep");
rmpath (examples);
check_true (! isempty (strfind (shown, "log-likelihood of the readings")), "demo chainsweep runs with examples/ on the path");
check_finish ();
