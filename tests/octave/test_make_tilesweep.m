% make_tilesweep builds working plug-ins with Octave's own mex command.
check_reset ();
% make_tilesweep lies at the top of the source tree, two levels above this script.
addpath (fileparts (fileparts (fileparts (mfilename ("fullpath")))));
outdir = tempname ();
unwind_protect
  built = make_tilesweep (outdir);
  check_true (numel (built) == numel (plugin_names ()) && all (cellfun (@(file) exist (file, "file") == 3, built)), ...
              "make_tilesweep lists every plug-in it built");
  addpath (outdir);
  smoke_tilesweep (outdir, ".mex");
unwind_protect_cleanup
  rmpath (outdir);
  clear (plugin_names (){:});
  confirm_recursive_rmdir (false, "local");
  rmdir (outdir, "s");
end_unwind_protect
check_finish ();
