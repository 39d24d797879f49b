"""pso_campaign export: the COCO and IOHprofiler data that the campaign's
runs wrote as they went (coco_output, ioh_output) merged into one data set
per configuration (and program), with every instance and dimension in it,
named after it: cocopp and IOHanalyzer then load each as one algorithm.

  DIR/<name>/bbobexp_f<F>.info, DIR/<name>/data_f<F>/bbobexp_f<F>_DIM<D>.dat, .tdat
  DIR/<name>/IOHprofiler_f<F>_<function>.json, DIR/<name>/data_f<F>_<function>/IOHprofiler_f<F>_DIM<D>.dat

API:
  export(campaign, coco_dir=None, ioh_dir=None) -> summary dict
  logged_everywhere(folder, plan, kind) -> every finished run has its "coco" or "ioh" logs
  dataset_of(configuration, program, plan, campaign_name) -> (key, name)
  coco_blocks(text) -> [run block text], ioh_blocks(text) -> [run block text]
  write_cells_ioh(root, plan, cells, algorithms): the IOHprofiler data sets
      of the compared cells (compare.collect), one per configuration
"""
from __future__ import annotations

import json
import os
import re
import shutil
import tempfile

from .. import analysis, ioh
from ..ioh import file_name
from ..script import parse_script, script_string
from . import compare, store
from .file import CampaignError

_BBOB_TAG = re.compile(r"^(?:(.*),)?D\d+-i\d+$")
_INFO_HEADER = re.compile(r"\bfuncId\s*=\s*(\d+)\s*,\s*DIM\s*=\s*(\d+)\s*,")
_FUNC_ID = re.compile(r"\bfuncId\s*=\s*\d+")
# Named problems (each the user's program, problem 21, with its own command)
# are functions of their own, numbered from here as the report numbers them.
NAMED_FUNCTION_IDS = 101
_ALG_ID = re.compile(r"algId\s*=\s*'(?:\\.|[^'\\])*'")


def dataset_of(configuration: str, program: str, plan: dict, campaign_name: str):
    """The data set a run goes into: a BBOB campaign's dimensions and
    instances of a configuration are one, as COCO pools them; with both
    programs each program has its own."""
    match = _BBOB_TAG.match(configuration)
    base = (match.group(1) or "base") if match else configuration
    name = campaign_name if base == "base" else base
    if len(plan["programs"]) > 1:
        name = "%s_%s" % (name, program)
    return (base, program), file_name(name)


def coco_blocks(text: str) -> list:
    """The runs of a COCO data file, each from its header line on."""
    blocks = []
    for line in text.splitlines(keepends=True):
        if line.startswith("%"):
            blocks.append(line)
        elif blocks:
            blocks[-1] += line
    return blocks


def ioh_blocks(text: str) -> list:
    """The runs of an IOHprofiler .dat file, each from its header line on."""
    blocks = []
    for line in text.splitlines(keepends=True):
        if line[:1].isdigit():
            if blocks:
                blocks[-1] += line
        elif line.strip():
            blocks.append(line)
    return blocks


def _only_folder(path):
    """The one algorithm folder a run's log folder holds, or None."""
    try:
        names = [n for n in sorted(os.listdir(path)) if os.path.isdir(os.path.join(path, n))]
    except OSError:
        return None
    return os.path.join(path, names[0]) if len(names) == 1 else None


def _read(path):
    with open(path, encoding="utf-8", errors="replace") as stream:
        return stream.read()


class _CocoSet:
    """A COCO data set being merged: per (function, dimension) the index
    header, the comment, the run entries and the runs of both data files."""

    def __init__(self):
        self.blocks = {}

    def add(self, folder, where, function=None):
        """FUNCTION (id, name), when given, stands for the logs' own."""
        for info in sorted(f for f in os.listdir(folder) if f.endswith(".info")):
            lines = _read(os.path.join(folder, info)).split("\n")
            for k in range(0, len(lines) - 2, 3):
                header, comment, data = lines[k], lines[k + 1], lines[k + 2]
                match = _INFO_HEADER.search(header)
                if not match:
                    raise CampaignError("%s: %s is no COCO index" % (where, info))
                fields = [f.strip() for f in data.split(",")]
                entries = [f for f in fields[1:] if f]
                if any(":" not in e for e in entries):
                    raise CampaignError("%s: %s holds a run that did not end" % (where, info))
                dat = os.path.join(folder, fields[0])
                runs = coco_blocks(_read(dat))
                timed = coco_blocks(_read(dat[:-4] + ".tdat"))
                if len(runs) != len(entries) or len(timed) != len(entries):
                    raise CampaignError("%s: %s lists %d runs where its data files hold %d and %d"
                                        % (where, info, len(entries), len(runs), len(timed)))
                key = (int(match.group(1)) if function is None else function[0], int(match.group(2)))
                if function is not None:
                    header = _FUNC_ID.sub("funcId = %d" % function[0], header)
                block = self.blocks.setdefault(key, {"header": header, "comment": comment, "entries": [],
                                                     "dat": [], "tdat": []})
                block["entries"] += entries
                block["dat"] += runs
                block["tdat"] += timed

    def write(self, folder, name):
        functions = {}
        for (function, dimension) in sorted(self.blocks):
            functions.setdefault(function, []).append(dimension)
        for function, dimensions in functions.items():
            parts = []
            for dimension in dimensions:
                block = self.blocks[(function, dimension)]
                dat = "data_f%d/bbobexp_f%d_DIM%d.dat" % (function, function, dimension)
                os.makedirs(os.path.join(folder, "data_f%d" % function), exist_ok=True)
                for kind in ("dat", "tdat"):
                    with open(os.path.join(folder, dat[:-3] + kind), "w", encoding="utf-8") as stream:
                        stream.write("".join(block[kind]))
                header = _ALG_ID.sub(lambda _: "algId = '%s'" % name.replace("\\", "\\\\").replace("'", "\\'"),
                                     block["header"])
                parts.append("%s\n%s\n%s" % (header, block["comment"], ", ".join([dat] + block["entries"])))
            with open(os.path.join(folder, "bbobexp_f%d.info" % function), "w", encoding="utf-8") as stream:
                stream.write("\n".join(parts))


class _IohSet:
    """An IOHprofiler data set being merged: per function its meta document,
    per dimension its runs and their .dat blocks."""

    def __init__(self):
        self.functions = {}

    def add(self, folder, where, function=None):
        for document_name in sorted(f for f in os.listdir(folder) if f.startswith("IOHprofiler_f")
                                    and f.endswith(".json")):
            try:
                document = json.loads(_read(os.path.join(folder, document_name)))
                if function is not None:
                    document.update(function_id=function[0], function_name=function[1])
                merged_function = self.functions.setdefault(int(document["function_id"]),
                                                            {"document": document, "scenarios": {}})
                for scenario in document["scenarios"]:
                    blocks = ioh_blocks(_read(os.path.join(folder, scenario["path"])))
                    if len(blocks) != len(scenario["runs"]):
                        raise CampaignError("%s: %s lists %d runs where %s holds %d"
                                            % (where, document_name, len(scenario["runs"]), scenario["path"],
                                               len(blocks)))
                    merged = merged_function["scenarios"].setdefault(int(scenario["dimension"]),
                                                                     {"runs": [], "dat": []})
                    merged["runs"] += scenario["runs"]
                    merged["dat"] += blocks
            except (OSError, ValueError, KeyError, TypeError) as fault:
                raise CampaignError("%s: %s is no IOHprofiler meta file (%s)" % (where, document_name, fault))

    def write(self, folder, name):
        for function in sorted(self.functions):
            entry = self.functions[function]
            document = dict(entry["document"])
            document["algorithm"] = dict(document.get("algorithm", {}), name=name)
            stem = "f%d_%s" % (function, file_name(str(document["function_name"])))
            scenarios = []
            for dimension in sorted(entry["scenarios"]):
                scenario = entry["scenarios"][dimension]
                relative = "data_%s/IOHprofiler_f%d_DIM%d.dat" % (stem, function, dimension)
                os.makedirs(os.path.join(folder, "data_" + stem), exist_ok=True)
                with open(os.path.join(folder, relative), "w", encoding="utf-8") as stream:
                    stream.write("".join(scenario["dat"]))
                scenarios.append({"dimension": dimension, "path": relative, "runs": scenario["runs"]})
            document["scenarios"] = scenarios
            with open(os.path.join(folder, "IOHprofiler_%s.json" % stem), "w", encoding="utf-8") as stream:
                json.dump(document, stream, indent="\t")
                stream.write("\n")


def _prefix_of(run_folder):
    try:
        with open(os.path.join(run_folder, "script2"), "rb") as stream:
            return script_string(parse_script(stream.read().decode("latin-1")).get("output_prefix")) or None
    except OSError:
        return None


def logged_everywhere(folder: str, plan: dict, kind: str) -> bool:
    """True when every finished run of the campaign has its KIND logs."""
    found = False
    for _, run_folder, manifest, state in store.run_states(folder, plan):
        if manifest is None or state != store.FINISHED:
            continue
        prefix = _prefix_of(run_folder)
        if not prefix or _only_folder(os.path.join(run_folder, "%s-%s" % (prefix, kind))) is None:
            return False
        found = True
    return found


def export(campaign: str, coco_dir: str | None = None, ioh_dir: str | None = None) -> dict:
    """Merge the logs of CAMPAIGN's finished runs (the campaign folder or its
    file) into COCO_DIR and IOH_DIR. Returns {"datasets": {name: runs},
    "without_logs": [run ids], "unfinished": count}."""
    if os.path.isdir(campaign):
        folder, plan = os.path.abspath(campaign), store.read_plan(campaign)
        if plan is None:
            raise CampaignError("%s: no planned campaign here (campaign.json is missing)" % campaign)
    else:
        folder, plan = store.planned_campaign(campaign)
    formats = [(kind, target) for kind, target in (("coco", coco_dir), ("ioh", ioh_dir)) if target]
    sets, names, counts, without, unfinished = {}, {}, {}, [], 0
    named_problems = [p["name"] for p in plan.get("named_problems", [])]
    for identifier, run_folder, manifest, state in store.run_states(folder, plan):
        if manifest is None or state != store.FINISHED:
            unfinished += 1
            continue
        key, name = dataset_of(manifest["configuration"], manifest["program"], plan, os.path.basename(folder))
        prefix = _prefix_of(run_folder)
        logs = {kind: _only_folder(os.path.join(run_folder, "%s-%s" % (prefix, kind))) if prefix else None
                for kind, _ in formats}
        if any(found is None for found in logs.values()):
            without.append(identifier)
            continue
        named = manifest.get("problem_name")
        function = (NAMED_FUNCTION_IDS + named_problems.index(named), named) if named in named_problems else None
        for kind, _ in formats:
            merged = sets.setdefault((kind, key), _CocoSet() if kind == "coco" else _IohSet())
            merged.add(logs[kind], run_folder, function)
        names[key] = name
        counts[name] = counts.get(name, 0) + 1
    if not counts:
        raise CampaignError("%s: no finished run has %s logs to export%s"
                            % (folder, " and ".join(kind.upper() for kind, _ in formats),
                               " (%d finished runs were planned without them)" % len(without) if without else ""))
    for kind, target in formats:
        os.makedirs(target, exist_ok=True)
        for (set_kind, key), merged in sets.items():
            if set_kind != kind:
                continue
            # Written aside and then put in place, so that an earlier export
            # of the same name is replaced whole.
            work = tempfile.mkdtemp(prefix=".export.", dir=target)
            try:
                merged.write(work, names[key])
                final = os.path.join(target, names[key])
                if os.path.isdir(final):
                    shutil.rmtree(final)
                os.replace(work, final)
            finally:
                shutil.rmtree(work, ignore_errors=True)
    return {"datasets": counts, "without_logs": without, "unfinished": unfinished}


def write_cells_ioh(root, plan, cells, algorithms):
    """One IOHprofiler data set per configuration (and program) from the
    compared cells' repeats and improvement steps, where the runs' own logs
    are not at hand (or not of every repeat the page shows)."""
    for key, label in algorithms:
        problems = []
        keys = compare.compared_problems(plan)
        for problem in keys:
            cell = cells.get((key, problem))
            if cell is None or not cell.rows:
                continue
            # Named problems take function ids of their own (from NAMED_FUNCTION_IDS on),
            # so that two evaluators are two functions to IOHanalyzer.
            number = problem if isinstance(problem, int) else problem[0] if isinstance(problem, tuple) else \
                NAMED_FUNCTION_IDS + [k for k in keys if isinstance(k, str)].index(problem)
            bbob = analysis.is_bbob(cell.suite, cell.optimum, number)
            ioh_runs = [analysis.ioh_run(*repeat, bbob) for repeat in
                        zip(cell.rows, cell.positions, cell.shifts, cell.instances, cell.steps)]
            problems.append(analysis.ioh_problem(number, cell.name, cell.dimensions, ioh_runs, bbob))
        # A BBOB campaign's dimensions and instances are one line: the first tells its settings.
        configuration = next(c for c in plan["configurations"] if compare.pooled(c)[0] == key[0])
        shown = {k: v for k, v in configuration["settings"].items()
                 if compare.pooled(configuration)[2] is None or k not in ("problem_dimensions", "problem_instance")}
        info = "%s, %s" % (key[1], ", ".join("%s=%s" % kv for kv in shown.items()) or "base script")
        ioh.write_ioh(root, label.replace(" / ", "_"), info, problems)
