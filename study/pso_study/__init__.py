"""Study tools of the PSO test bench: read the programs' run files, compute
the measures researchers compare optimizers by, and write reports.

Three layers, core <- report <- campaign: a module imports from the layers
below its own and from the modules listed before it in its own layer.

Core:
  interpreter  what the tools need of the Python that runs them
  programs  find lockstep_pso / freerun_pso and read their problem catalogue
  script    the script reader: keyword entries as the programs take them
  readers   the solution file and the history file, parsed
  archive   published data sets (COCO archive, IOHprofiler), parsed
  metrics   targets, first-hit runtimes, aRT, success rates, ECDF, quantiles
  stats     rank-sum test, A12, Holm, Friedman, critical difference
  ioh       the IOHprofiler data format, written
  runs      a run folder interpreted: program, evaluations, converged flags, rows;
            its tidy tables of repeats and of improvement steps
  columns   the table columns report and campaign share (repeats.csv)
  analysis  every measure report and campaign show, from those tables
report/     the pso_report command (see report/__init__.py)
campaign/   the pso_campaign command (see campaign/__init__.py)
"""
