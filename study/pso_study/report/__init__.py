"""pso_report: a run folder turned into a page, tables and an export.

Modules, each importing only those listed before it:
  figures   figures as files and inline SVG, drawn once; the look all figures share
  plots     drawing only (matplotlib)
  tables    tables as data, written as the page's HTML, LaTeX (booktabs) and CSV
  summary   what the page says about each problem, computed
  page      the HTML page
  command   the pso_report command: reads the run, writes PREFIX.report/
"""
