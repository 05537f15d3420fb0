function built = make_tilesweep (outdir)
  % MAKE_TILESWEEP  Build the tilesweep plug-ins with the host's own mex command.
  %
  %   make_tilesweep
  %   make_tilesweep (outdir)
  %   built = make_tilesweep (...)
  %
  %   Compiles chainsweep, tilearray and unitsum from the sources beside this
  %   file into outdir (default: build/octave in GNU Octave, build/matlab in
  %   MATLAB), and copies their help files and xtilearray.m there, so that
  %   addpath (outdir) is all a session needs. built lists the plug-in files.
  %
  %   In GNU Octave each plug-in is linked with the bridge that provides the
  %   32-bit host operations the plug-ins call. Every plug-in is compiled
  %   with -ffp-contract=off (and SSE2 arithmetic on 32-bit x86), so that its
  %   results are the same to the bit as those of every other build.
  %
  %   Example:
  %     make_tilesweep ();
  %     addpath (fullfile (pwd, 'build', 'octave'));
  %     [B, s] = unitsum ([3 -1 2])

  root = fileparts (mfilename ('fullpath'));
  in_octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
  if (nargin < 1)
    if (in_octave)
      outdir = fullfile (root, 'build', 'octave');
    else
      outdir = fullfile (root, 'build', 'matlab');
    end
  end
  if (~ exist (outdir, 'dir'))
    [ok, message] = mkdir (outdir);
    if (~ ok)
      error ('make_tilesweep: cannot create %s: %s', outdir, message);
    end
  end

  host = fullfile (root, 'source', 'host');
  % What the plug-ins share (source/mex/common: refusals, thread teams) goes into each of them.
  common = fullfile (root, 'source', 'mex', 'common');
  common_sources = dir (fullfile (common, '*.c'));
  common_files = cellfun (@(file) fullfile (common, file), {common_sources.name}, 'UniformOutput', false);
  flags = {'-ffp-contract=off'};
  if (any (strcmp (computer (), {'i686-pc-linux-gnu', 'i686-w64-mingw32', 'PCWIN', 'GLNX86'})))
    flags(end+1:end+2) = {'-msse2', '-mfpmath=sse'};
  end

  names = {'chainsweep', 'tilearray', 'unitsum'};
  built = cell (1, numel (names));
  for k = 1:numel (names)
    name = names{k};
    % Every C file in a plug-in's directory is part of that plug-in.
    sources = dir (fullfile (root, 'source', 'mex', name, '*.c'));
    files = [cellfun(@(file) fullfile (root, 'source', 'mex', name, file), {sources.name}, ...
                     'UniformOutput', false), common_files];
    if (in_octave)
      built{k} = fullfile (outdir, [name '.mex']);
      % The plug-ins' quoted "mex.h" is ours (-iquote); the bridge's <mex.h>
      % is Octave's. Octave's mexErrMsgTxt throws through the plug-in's C
      % frames, hence -fexceptions. The bridge's mexFunction runs the
      % plug-in's, renamed, and hands its results over. mkoctfile takes the
      % word after an option it does not know as that option's value, so the
      % files come first.
      bridge = {fullfile(host, 'octave', 'bridge.cpp'), fullfile(host, 'octave', 'values.cpp'), ...
                fullfile(host, 'octave_native', 'first_value.cpp')};
      mex (files{:}, bridge{:}, '-iquote', host, '-iquote', common, flags{:}, '-fexceptions', ...
           '-DmexFunction=tilesweepPluginEntry', '-o', built{k});
    else
      built{k} = fullfile (outdir, [name '.' mexext()]);
      mex ('-outdir', outdir, '-output', name, ['-I' host], ['-I' common], ...
           ['CFLAGS=$CFLAGS ' strjoin(flags, ' ')], files{:});
    end
    help_file = fullfile (root, 'source', 'mex', name, [name '.m']);
    if (exist (help_file, 'file'))
      copyfile (help_file, outdir);
    end
    fprintf ('make_tilesweep: built %s\n', built{k});
  end
  copyfile (fullfile (root, 'source', 'mex', 'tilearray', 'xtilearray.m'), outdir);
  % A plug-in rebuilt in a running session is loaded afresh on its next call.
  clear (names{:});
end
