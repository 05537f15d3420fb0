function write_page (file, r)
  % Writes the performance page to file from the results r, section after
  % section in the order listed here: each section is a function of its own
  % (section_*.m) that writes its part of the page.
  sections = {@section_introduction, @section_goals, @section_chainsweep_kernel, @section_tilearray_kernels, ...
              @section_unitsum_passes, @section_whole_calls, @section_only_asked, @section_overhead, ...
              @section_large_results, @section_result_adoption, @section_notes};
  out = fopen (file, "w");
  if (out < 0)
    error ("write_page: cannot write %s", file);
  end
  unwind_protect
    for k = 1:numel (sections)
      sections{k} (out, r);
    end
  unwind_protect_cleanup
    fclose (out);
  end_unwind_protect
end
