"""pso_campaign: grids of runs of lockstep_pso and freerun_pso, and their
comparison. Each module imports only those listed before it.

Modules:
  expressions  campaign values of budget and D: a parser of arithmetic only
  file      the campaign file (TOML): read, checked, expanded into configurations
  store     the campaign folder: plan, run folders, manifests, run states
  plan      the campaign checked through the programs, its run folders created
  step      the per-run step, the stop request, the progress shown
  local     worker threads on this machine; commands for GNU parallel
  slurm     the runs as a Slurm job array
  status    where a campaign stands
  plots     drawing only: the critical-difference diagram
  compare   the finished runs read into cells; the comparisons; all the page shows, computed
  export    the runs' COCO and IOHprofiler logs merged, a data set per configuration;
            the cells' own IOHprofiler data sets
  page      the comparison page, its figures and tables: drawing and writing only
  cli       the pso_campaign command (its report: results.csv and report/)
"""
