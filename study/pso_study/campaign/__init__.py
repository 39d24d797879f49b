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
  compare   the finished runs read into cells; the comparisons
  export    the runs' COCO and IOHprofiler logs merged, a data set per configuration
  page      results.csv and the comparison page
  cli       the pso_campaign command
"""
