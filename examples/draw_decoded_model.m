function draw_decoded_model (gamma, regime, names, file)
  % Draws each regime's posterior weight over the days (gamma, stacked to 1),
  % with the true regime of each day as a strip of the same colours beneath,
  % and writes the figure to the PNG file. Draws off-screen, so that it works
  % in octave-cli without a display.
  [K, T] = size (gamma);
  colours = [0.30 0.65 0.35; 0.95 0.65 0.15; 0.80 0.15 0.15];
  colour_names = {"green", "orange", "red"};
  colours = colours(1 + mod (0:K-1, rows (colours)), :);
  % gnuplot draws without a display and writes PNG itself (its cairo
  % terminal), so Ghostscript is not needed.
  warning ("off", "Octave:gnuplot-graphics", "local");
  warning ("off", "print:nogs", "local");
  graphics_toolkit ("gnuplot");
  figure_handle = figure ("visible", "off", "position", [0 0 900 420]);
  unwind_protect
    days = [0.5, T + 0.5];
    posterior = axes ("position", [0.1 0.36 0.85 0.54]);
    bands = area (posterior, 1:T, gamma');
    for k = 1:K
      set (bands(k), "facecolor", colours(k, :), "edgecolor", "none");
    end
    axis (posterior, [days 0 1]);
    set (posterior, "xticklabel", {});
    ylabel (posterior, "posterior weight (gamma)");
    title (posterior, sprintf ("Regimes decoded by chainsweep: %s", ...
                               strjoin (strcat (names, " (", colour_names(1:K), ")"), ", ")));

    truth = axes ("position", [0.1 0.14 0.85 0.12]);
    image (truth, 1:T, 1, ind2rgb (regime, colours));
    axis (truth, [days 0.5 1.5]);
    set (truth, "ytick", [], "ydir", "normal");
    ylabel (truth, "true");
    xlabel (truth, "day");
    print (figure_handle, file, "-dpngcairo");
  unwind_protect_cleanup
    close (figure_handle);
  end_unwind_protect
end
