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
  read_reference(path, limit=EXTRACTION_LIMIT) -> Reference
      limit: the bytes an archive may extract to
  read_coco_info(path) -> [CocoEntry]
  read_coco_dat(path) -> [(evaluations, best_gaps)] per run block
  read_ioh_dataset(folder) -> Reference
  Reference: algorithm, problems {(function id, dimension): [ReferenceRun]}
  ReferenceRun: instance, evaluations (the run's total: the largest its files
      record), curve_evaluations, best_gaps
  ArchiveError: the data set cannot be read
  parse_size(text) -> bytes ("1G", "500M", "65536"), ValueError when it is none

The data files an index file names are read only where they are regular
files inside the data set's folder; an archive is extracted into a
temporary folder, at most EXTRACTION_LIMIT bytes in at most MEMBER_LIMIT
members, which is removed however the reading ends, SIGTERM included.
"""

from __future__ import annotations

import contextlib
import dataclasses
import glob
import json
import os
import re
import shutil
import signal
import stat
import tarfile
import tempfile
import threading

import numpy as np


class ArchiveError(Exception):
    """A data set cannot be read; the message names the file."""


# What an archive may extract to: the published data sets are some MB to a
# few hundred MB; more is refused before it fills the disk.
EXTRACTION_LIMIT = 1 << 30
MEMBER_LIMIT = 100_000
# Index files are some KB; a data line holds a few numbers (COCO's with the
# coordinates, some KB at most). Longer ones are no data set's.
INDEX_LIMIT = 64 << 20
LINE_LIMIT = 1 << 20
# A tar's own headers (long names, pax records) are read whole by tarfile.
HEADER_LIMIT = 1 << 20
_SIZE = re.compile(r"\s*(\d+)\s*([KMG]?)i?B?\s*$", re.IGNORECASE)


def parse_size(text: str) -> int:
    match = _SIZE.match(text)
    if not match or int(match.group(1)) < 1:
        raise ValueError(f"not a size in bytes (like 1G, 500M or 65536): {text!r}")
    return int(match.group(1)) << {"": 0, "K": 10, "M": 20, "G": 30}[match.group(2).upper()]


def _inside(root: str, base: str, name: str, where: str) -> str:
    """The real path of the data file NAME that an index file in BASE names,
    when it is a regular file inside the data set's folder ROOT. The message
    of a refusal names the index, not what it holds."""
    name = name.replace("\\", "/")
    if not name or name.startswith("/") or "\0" in name:
        raise ArchiveError(f"{where}: names a data file outside the data set's folder; refused")
    real_root = os.path.realpath(root)
    real = os.path.realpath(os.path.join(base, name))
    if os.path.commonpath([real_root, real]) != real_root:
        raise ArchiveError(f"{where}: names a data file outside the data set's folder; refused")
    try:
        mode = os.stat(real).st_mode
    except FileNotFoundError:
        shown = name if name.isprintable() and len(name) <= 200 else "a data file"
        raise ArchiveError(f"{where}: names {shown}, which is missing") from None
    except OSError as fault:
        raise ArchiveError(f"{where}: names a data file that cannot be read ({fault.strerror})") from None
    if not stat.S_ISREG(mode):
        raise ArchiveError(f"{where}: names a data file that is not a regular file; refused")
    return real


def _index(root: str, path: str) -> str:
    """The real path of an index file found in ROOT, which a link may not lead out of."""
    real_root, real = os.path.realpath(root), os.path.realpath(path)
    if os.path.commonpath([real_root, real]) != real_root:
        raise ArchiveError(f"{path}: a link to a file outside the data set's folder; refused")
    return real


def _open_text(path: str, limit: int | None = None, **options):
    """PATH for reading as text, when it is a regular file (of at most LIMIT
    bytes): a FIFO or a device put in its place is not opened for a read."""
    descriptor = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_NOFOLLOW | os.O_CLOEXEC)
    try:
        facts = os.fstat(descriptor)
        if not stat.S_ISREG(facts.st_mode):
            raise ArchiveError(f"{path}: not a regular file; refused")
        if limit is not None and facts.st_size > limit:
            raise ArchiveError(f"{path}: larger than the {limit} bytes an index file takes; refused")
        os.set_blocking(descriptor, True)
        return os.fdopen(descriptor, encoding="utf-8", **options)
    except BaseException:
        os.close(descriptor)
        raise


def _numbered_lines(stream, path: str):
    """(number, line) of a data file, each line at most LINE_LIMIT characters."""
    number = 0
    while True:
        line = stream.readline(LINE_LIMIT + 1)
        if not line:
            return
        number += 1
        if len(line) > LINE_LIMIT:
            raise ArchiveError(f"{path}:{number}: a line longer than {LINE_LIMIT} characters: not a data line")
        yield number, line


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


# COCO's loggers since 2.x begin the header with "suite = 'bbob', ".
_HEADER = re.compile(r"^\s*(?:suite\s*=\s*'[^']*'\s*,\s*)?funcId\s*=\s*(\d+)\s*,\s*DIM\s*=\s*(\d+)\s*,\s*Precision\s*=\s*([^,]+?)\s*,"
                     r"\s*algId\s*=\s*'([^']*)'")
_RUN = re.compile(r"^\s*(\d+)\s*:\s*(\d+)\s*\|\s*(\S+)\s*$")


def read_coco_info(path: str) -> list:
    entries = []
    with _open_text(path, INDEX_LIMIT, errors="replace") as stream:
        lines = [line.rstrip("\n") for line in stream]
    i = 0
    while i < len(lines):
        match = _HEADER.match(lines[i])
        if not match:
            if lines[i].strip():
                raise ArchiveError(f"{path}:{i + 1}: not an index header (funcId = F, DIM = D, ...)")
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
                raise ArchiveError(f"{path}:{data_index + 1}: not a run entry (instance:evaluations|gap)")
            runs.append((int(run.group(1)), int(run.group(2)), float(run.group(3))))
        entries.append(CocoEntry(int(match.group(1)), int(match.group(2)), float(match.group(3)),
                                 match.group(4), fields[0], runs))
        i = data_index + 1
    return entries


def read_coco_dat(path: str) -> list:
    runs = []
    evaluations, gaps = None, None
    with _open_text(path, errors="replace") as stream:
        for number, line in _numbered_lines(stream, path):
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
                raise ArchiveError(f"{path}:{number}: not a number where a data line holds one") from None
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
        for entry in read_coco_info(_index(folder, info)):
            data = _inside(folder, os.path.dirname(info), entry.data_file, info)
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
            with _open_text(_index(folder, path), INDEX_LIMIT) as stream:
                document = json.load(stream)
            fid = int(document["function_id"])
            algorithm = algorithm or str(document.get("algorithm", {}).get("name", ""))
            for scenario in document["scenarios"]:
                if not isinstance(scenario["path"], str):
                    raise TypeError("a scenario's path is not a text")
                dat = _inside(folder, os.path.dirname(path), scenario["path"], path)
                blocks = _ioh_blocks(dat)
                entries = scenario["runs"]
                if len(blocks) < len(entries):
                    raise ArchiveError(f"{dat}: {len(blocks)} runs where {path} lists {len(entries)}")
                for run, (evaluations, values) in zip(entries, blocks):
                    best = np.minimum.accumulate(values) if values.size else values
                    spent = max(int(run["evals"]), int(evaluations[-1]) if evaluations.size else 0)
                    problems.setdefault((fid, int(scenario["dimension"])), []).append(
                        ReferenceRun(int(run.get("instance", 1)), spent, evaluations, best))
        except OSError as fault:
            raise ArchiveError(f"{path}: cannot be read ({fault.strerror})") from None
        except (ValueError, KeyError, TypeError, AttributeError, RecursionError) as fault:
            # The fault's text may quote the file: its kind says enough.
            raise ArchiveError(f"{path}: not an IOHprofiler data set ({type(fault).__name__})") from None
    return Reference(algorithm or os.path.basename(folder), problems)


def _ioh_blocks(path: str) -> list:
    blocks, evaluations, values = [], None, None
    with _open_text(path, errors="replace") as stream:
        for number, line in _numbered_lines(stream, path):
            fields = line.split()
            if not fields:
                continue
            if fields[0] == "evaluations":
                if evaluations is not None:
                    blocks.append((np.array(evaluations, dtype=float), np.array(values, dtype=float)))
                evaluations, values = [], []
                continue
            try:
                if evaluations is None or len(fields) < 2:
                    raise ValueError
                evaluations.append(float(fields[0]))
                values.append(float(fields[1]))
            except ValueError:
                raise ArchiveError(f"{path}:{number}: not an 'evaluations value' line of a run") from None
    if evaluations is not None:
        blocks.append((np.array(evaluations, dtype=float), np.array(values, dtype=float)))
    return blocks


class _HeaderTooLarge(ArchiveError):
    pass


class _TarInfo(tarfile.TarInfo):
    """A member header whose long-name or pax record is small: tarfile reads
    such records into memory whole."""

    def _proc_member(self, archive):
        if self.type in (tarfile.XHDTYPE, tarfile.XGLTYPE, tarfile.SOLARIS_XHDTYPE, tarfile.GNUTYPE_LONGNAME,
                         tarfile.GNUTYPE_LONGLINK) and self.size > HEADER_LIMIT:
            raise _HeaderTooLarge(f"a member header of {self.size} bytes, more than the {HEADER_LIMIT} a tar "
                                  "header takes; not extracted")
        return super()._proc_member(archive)


def _plain_member(member, path):
    """A folder or a regular file that stays inside the extraction folder;
    anything else in the archive is refused."""
    name = member.name
    if name.startswith("/") or ".." in name.split("/") or not (member.isfile() or member.isdir()):
        raise ArchiveError(f"{path}: refuses to extract {name!r}")
    return member


def _extract(path: str, folder: str, limit: int):
    """The archive's folders and files into FOLDER, one member at a time as
    the stream holds them; past LIMIT bytes or MEMBER_LIMIT members it stops."""
    try:
        _extract_members(path, folder, limit)
    except _HeaderTooLarge as fault:
        raise ArchiveError(f"{path}: {fault}") from None


def _extract_members(path: str, folder: str, limit: int):
    total = count = 0
    with tarfile.open(path, "r|*", tarinfo=_TarInfo) as archive:
        for member in archive:
            count += 1
            if count > MEMBER_LIMIT:
                raise ArchiveError(f"{path}: holds more than {MEMBER_LIMIT} members, more than a data set has; "
                                   "not extracted")
            target = os.path.join(folder, _plain_member(member, path).name)
            if member.isdir():
                os.makedirs(target, exist_ok=True)
                continue
            total += member.size
            if total > limit:
                raise ArchiveError(f"{path}: extracts to more than {limit} bytes (the limit; --reference-limit "
                                   "SIZE sets another); not extracted")
            os.makedirs(os.path.dirname(target), exist_ok=True)
            source = archive.extractfile(member)
            with open(target, "wb") as out:
                shutil.copyfileobj(source, out, 1 << 20)


class _Terminated(BaseException):
    """SIGTERM while a temporary folder exists: raised to remove it first."""


@contextlib.contextmanager
def _temporary_folder():
    """A temporary folder that is gone however the block ends: by its end, an
    error, SIGINT (KeyboardInterrupt) or SIGTERM, which ends the process once
    the folder is removed, as it would have without it."""
    catch = threading.current_thread() is threading.main_thread() \
        and signal.getsignal(signal.SIGTERM) == signal.SIG_DFL

    def terminated(signum, frame):
        raise _Terminated()

    interrupts = {signal.SIGINT, signal.SIGTERM}
    held = signal.pthread_sigmask(signal.SIG_BLOCK, interrupts)
    try:
        if catch:
            signal.signal(signal.SIGTERM, terminated)
        folder = tempfile.mkdtemp(prefix="pso_reference_")
    except BaseException:
        if catch:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        raise
    try:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)
        yield folder
    except _Terminated:
        _remove(folder, interrupts, catch)
        os.kill(os.getpid(), signal.SIGTERM)
        raise SystemExit(128 + signal.SIGTERM) from None  # reached only where SIGTERM is held
    finally:
        _remove(folder, interrupts, catch)


def _remove(folder, interrupts, restore):
    """The folder removed, and SIGTERM's own action back, with the interrupts
    held meanwhile: one arriving now takes effect once the folder is gone."""
    held = signal.pthread_sigmask(signal.SIG_BLOCK, interrupts)
    try:
        shutil.rmtree(folder, ignore_errors=True)
        if restore:
            signal.signal(signal.SIGTERM, signal.SIG_DFL)
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, held)


def read_reference(path: str, limit: int = EXTRACTION_LIMIT) -> Reference:
    """A COCO archive data set or an IOHprofiler data set, as a folder or a
    .tgz / .tar.gz / .tar archive of one (extracted to at most LIMIT bytes).
    Whatever fails in the reading is an ArchiveError."""
    try:
        if os.path.isfile(path) and tarfile.is_tarfile(path):
            with _temporary_folder() as folder:
                try:
                    _extract(path, folder, limit or EXTRACTION_LIMIT)
                    return _read_folder(folder)
                except ArchiveError as fault:
                    # The files are named as the archive holds them, not by the folder that is gone.
                    raise ArchiveError(str(fault).replace(folder + os.sep, f"{path}:").replace(folder, path)) from None
        return _read_folder(path)
    except ArchiveError:
        raise
    except OSError as fault:
        raise ArchiveError(f"{path}: cannot be read ({fault.strerror or type(fault).__name__})") from None
    except Exception as fault:  # a data set's fault is the one-line error, never a traceback
        raise ArchiveError(f"{path}: cannot be read as a data set ({type(fault).__name__})") from None


def _read_folder(path: str) -> Reference:
    if not os.path.isdir(path):
        raise ArchiveError(f"{path}: neither a folder nor a tar archive")
    found = _coco_reference(path) or read_ioh_dataset(path)
    if found is None:
        raise ArchiveError(f"{path}: holds neither COCO .info index files nor IOHprofiler_f*.json files")
    return found
