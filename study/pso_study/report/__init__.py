"""pso_report: a run folder turned into a page, tables and an export.

Modules, each importing only those listed before it:
  figures   a figure as the page's inline SVG; the look all figures share
  plots     drawing only (matplotlib)
  ioh       the IOHprofiler export
  summary   what the page says about each problem, computed
  page      the HTML page
  command   the pso_report command: reads the run, writes PREFIX.report/
"""
