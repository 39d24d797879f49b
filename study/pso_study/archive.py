"""Readers of published benchmark data sets, to set another algorithm beside
ours: a COCO archive data set (its .info index files with their .dat files)
or an IOHprofiler data set (JSON files with their .dat files). Both are read
as folders or as .tgz/.tar.gz archives. They parse only; runtimes and aRT
are metrics' business.

A COCO .info holds, per function and dimension, a header line
"funcId = F, DIM = D, Precision = P, algId = 'NAME'", a comment line and a
data line "FILE.dat, instance:evaluations|final f - f_opt, ...". The .dat
has one block per run, each begun by a "%" line, then target-triggered
lines: evaluations, f - f_opt, best f - f_opt, ... The runs of the .dat
follow the entries of the data line in order; the .tdat beside it holds the
same runs at evaluation-triggered lines. A run has spent the largest
evaluation count its files record (its .info entry, the last line of its
.dat and of its .tdat), which is what COCO's post-processing charges a run
that failed: the .info count may be older than the data files.

API:
  read_reference(path) -> Reference
  read_coco_info(path) -> [CocoEntry]
  read_coco_dat(path) -> [(evaluations, best_gaps)] per run block
  read_ioh_dataset(folder) -> Reference
  Reference: algorithm, problems {(function id, dimension): [ReferenceRun]}
  ReferenceRun: instance, evaluations (the run's total: the largest its files
      record), curve_evaluations, best_gaps
  ArchiveError: the data set cannot be read
"""

from __future__ import annotations

import dataclasses
import glob
import json
import os
import re
import tarfile
import tempfile

import numpy as np


class ArchiveError(Exception):
    """A data set cannot be read; the message names the file."""


@dataclasses.dataclass
class ReferenceRun:
    instance: int
    evaluations: int  # all the run spent: the largest evaluation count its files record
    curve_evaluations: np.ndarray
    best_gaps: np.ndarray  # best f - f_opt so far, at each of curve_evaluations


@dataclasses.dataclass
class Reference:
    algorithm: str
    problems: dict  # (function id, dimension) -> [ReferenceRun]


@dataclasses.dataclass
class CocoEntry:
    function: int
    dimension: int
    precision: float
    algorithm: str
    data_file: str  # as the index names it, relative to the .info's folder
    runs: list  # (instance, evaluations, final gap)


_HEADER = re.compile(r"^\s*funcId\s*=\s*(\d+)\s*,\s*DIM\s*=\s*(\d+)\s*,\s*Precision\s*=\s*([^,]+?)\s*,"
                     r"\s*algId\s*=\s*'([^']*)'")
_RUN = re.compile(r"^\s*(\d+)\s*:\s*(\d+)\s*\|\s*(\S+)\s*$")


def read_coco_info(path: str) -> list:
    entries = []
    with open(path, encoding="utf-8", errors="replace") as stream:
        lines = [line.rstrip("\n") for line in stream]
    i = 0
    while i < len(lines):
        match = _HEADER.match(lines[i])
        if not match:
            if lines[i].strip():
                raise ArchiveError(f"{path}:{i + 1}: not an index header: {lines[i][:80]!r}")
            i += 1
            continue
        # The header, a comment line, then the data line.
        data_index = i + 2
        if data_index >= len(lines):
            raise ArchiveError(f"{path}:{i + 1}: the index entry has no data line")
        fields = [f.strip() for f in lines[data_index].split(",")]
        runs = []
        for field in fields[1:]:
            if not field:
                continue
            run = _RUN.match(field)
            if not run:
                raise ArchiveError(f"{path}:{data_index + 1}: not a run entry: {field!r}")
            runs.append((int(run.group(1)), int(run.group(2)), float(run.group(3))))
        entries.append(CocoEntry(int(match.group(1)), int(match.group(2)), float(match.group(3)),
                                 match.group(4), fields[0], runs))
        i = data_index + 1
    return entries


def read_coco_dat(path: str) -> list:
    runs = []
    evaluations, gaps = None, None
    with open(path, encoding="utf-8", errors="replace") as stream:
        for number, line in enumerate(stream, 1):
            if line.startswith("%"):
                if evaluations is not None:
                    runs.append((np.array(evaluations, dtype=float), np.array(gaps, dtype=float)))
                evaluations, gaps = [], []
                continue
            fields = line.split()
            if not fields:
                continue
            if evaluations is None or len(fields) < 3:
                raise ArchiveError(f"{path}:{number}: not a data line of a run")
            try:
                evaluations.append(float(fields[0]))
                gaps.append(float(fields[2]))
            except ValueError:
                raise ArchiveError(f"{path}:{number}: not a number in {line.strip()[:80]!r}") from None
    if evaluations is not None:
        runs.append((np.array(evaluations, dtype=float), np.array(gaps, dtype=float)))
    return runs


def _last_evaluations(path: str) -> list:
    """The last evaluation count of each run block of a .dat or .tdat
    (blocks begun by "%" lines), without keeping their lines."""
    ends, last = [], None
    with open(path, encoding="utf-8", errors="replace") as stream:
        for number, line in enumerate(stream, 1):
            if line.startswith("%"):
                if last is not None:
                    ends.append(last)
                last = 0
                continue
            head = line.split(None, 1)
            if not head:
                continue
            if last is None:
                raise ArchiveError(f"{path}:{number}: not a data line of a run")
            try:
                last = max(last, float(head[0]))
            except ValueError:
                raise ArchiveError(f"{path}:{number}: not a number in {line.strip()[:80]!r}") from None
    if last is not None:
        ends.append(last)
    return ends


def _spent(total: int, curve, tdat_ends: list, index: int) -> int:
    """The largest evaluation count the run's files record."""
    largest = max(float(total), float(curve[0][-1]) if len(curve[0]) else 0.0,
                  tdat_ends[index] if index < len(tdat_ends) else 0.0)
    return int(largest)


def _coco_reference(folder: str) -> Reference | None:
    infos = sorted(glob.glob(os.path.join(glob.escape(folder), "**", "*.info"), recursive=True))
    if not infos:
        return None
    problems, algorithms = {}, []
    for info in infos:
        for entry in read_coco_info(info):
            data = os.path.join(os.path.dirname(info), entry.data_file.replace("\\", "/"))
            if not os.path.isfile(data):
                raise ArchiveError(f"{info}: names {entry.data_file}, which is missing")
            curves = read_coco_dat(data)
            if len(curves) < len(entry.runs):
                raise ArchiveError(f"{data}: {len(curves)} runs where {info} lists {len(entry.runs)}")
            tdat = os.path.splitext(data)[0] + ".tdat"
            tdat_ends = _last_evaluations(tdat) if os.path.isfile(tdat) else []
            runs = [ReferenceRun(instance, _spent(total, curves[k], tdat_ends, k), *curves[k])
                    for k, (instance, total, _) in enumerate(entry.runs)]
            problems.setdefault((entry.function, entry.dimension), []).extend(runs)
            algorithms.append(entry.algorithm)
    return Reference(algorithms[0] if algorithms else os.path.basename(folder), problems)


def read_ioh_dataset(folder: str) -> Reference | None:
    """An IOHprofiler data set: its values are taken as f - f_opt, as the BBOB
    data sets in this format hold them."""
    documents = sorted(glob.glob(os.path.join(glob.escape(folder), "**", "IOHprofiler_f*.json"), recursive=True))
    if not documents:
        return None
    problems, algorithm = {}, None
    for path in documents:
        try:
            with open(path, encoding="utf-8") as stream:
                document = json.load(stream)
            fid = int(document["function_id"])
            algorithm = algorithm or str(document.get("algorithm", {}).get("name", ""))
            for scenario in document["scenarios"]:
                dat = os.path.join(os.path.dirname(path), scenario["path"])
                blocks = _ioh_blocks(dat)
                entries = scenario["runs"]
                if len(blocks) < len(entries):
                    raise ArchiveError(f"{dat}: {len(blocks)} runs where {path} lists {len(entries)}")
                for run, (evaluations, values) in zip(entries, blocks):
                    best = np.minimum.accumulate(values) if values.size else values
                    spent = max(int(run["evals"]), int(evaluations[-1]) if evaluations.size else 0)
                    problems.setdefault((fid, int(scenario["dimension"])), []).append(
                        ReferenceRun(int(run.get("instance", 1)), spent, evaluations, best))
        except (OSError, ValueError, KeyError, TypeError) as fault:
            raise ArchiveError(f"{path}: not an IOHprofiler data set ({fault})") from None
    return Reference(algorithm or os.path.basename(folder), problems)


def _ioh_blocks(path: str) -> list:
    blocks, evaluations, values = [], None, None
    with open(path, encoding="utf-8") as stream:
        for line in stream:
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "evaluations":
                if evaluations is not None:
                    blocks.append((np.array(evaluations, dtype=float), np.array(values, dtype=float)))
                evaluations, values = [], []
                continue
            evaluations.append(float(fields[0]))
            values.append(float(fields[1]))
    if evaluations is not None:
        blocks.append((np.array(evaluations, dtype=float), np.array(values, dtype=float)))
    return blocks


def _plain_members(archive, path):
    """Folders and regular files that stay inside the extraction folder;
    anything else in the archive is refused."""
    members = []
    for member in archive.getmembers():
        name = member.name
        if name.startswith("/") or ".." in name.split("/") or not (member.isfile() or member.isdir()):
            raise ArchiveError(f"{path}: refuses to extract {name!r}")
        members.append(member)
    return members


def read_reference(path: str) -> Reference:
    """A COCO archive data set or an IOHprofiler data set, as a folder or a
    .tgz / .tar.gz / .tar archive of one."""
    if os.path.isfile(path) and tarfile.is_tarfile(path):
        with tempfile.TemporaryDirectory(prefix="pso_reference_") as folder:
            with tarfile.open(path) as archive:
                archive.extractall(folder, members=_plain_members(archive, path))
            return read_reference(folder)
    if not os.path.isdir(path):
        raise ArchiveError(f"{path}: neither a folder nor a tar archive")
    found = _coco_reference(path) or read_ioh_dataset(path)
    if found is None:
        raise ArchiveError(f"{path}: holds neither COCO .info index files nor IOHprofiler_f*.json files")
    return found
