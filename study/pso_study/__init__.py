"""Study tools of the PSO test bench: read the programs' run files, compute
the measures researchers compare optimizers by, and write reports.

Modules, each one concern:
  programs  find lockstep_pso / freerun_pso and read their problem catalogue
  readers   the solution file, its script copy and the history file
  metrics   targets, first-hit runtimes, aRT, success rates, ECDF, quantiles
  plots     drawing only (matplotlib, SVG)
  page      the HTML page
  ioh       the IOHprofiler export
  report    the pso_report command
"""
