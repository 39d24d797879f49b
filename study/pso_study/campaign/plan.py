"""pso_campaign plan: check the campaign through the programs themselves, then
create (or extend) the campaign folder with a folder per run."""
import concurrent.futures
import hashlib
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

from ..programs import BBOB, PROGRAMS, ProgramError, find_program, load_catalogue
from ..script import script_int, script_string
from . import store
from .file import (EXTERNAL_PROBLEM, FIELD_LOG_KEYWORDS, MAX_RUNS, CampaignError, NamedProblem, ScriptTemplate,
                   base_values, read_campaign)


def find_programs(names, programs_dir=None):
    """name -> absolute path of each program the campaign uses."""
    found = {}
    for name in names:
        given = os.path.join(programs_dir, name) if programs_dir else None
        path = find_program(name, given)
        if path is None:
            where = "in %s" % programs_dir if programs_dir else "on PATH or beside the command"
            raise CampaignError("%s not found %s (--programs DIR chooses the folder)" % (name, where))
        found[name] = os.path.abspath(path)
    return found


def load_campaign(path, programs_dir=None, max_runs=MAX_RUNS):
    """Read the campaign file against the catalogue of the programs it names.
    Returns (campaign, {program: path}, {program: Catalogue})."""
    # The programs are only known after the file is read; read the names first
    # with any program's keyword list, then check against each program's own.
    import tomllib
    try:
        with open(path, "rb") as stream:
            names = tomllib.load(stream).get("programs")
    except OSError as error:
        raise CampaignError("%s: cannot read the campaign file: %s" % (path, error.strerror))
    except (tomllib.TOMLDecodeError, UnicodeDecodeError):
        names = None  # read_campaign reports it with its line
    if not isinstance(names, list) or not all(n in PROGRAMS for n in names) or not names:
        names = list(PROGRAMS[:1])
    paths = find_programs(names, programs_dir)
    catalogues = {}
    for name, program in paths.items():
        try:
            catalogues[name] = load_catalogue(program)
        except ProgramError as error:
            raise CampaignError(str(error))
        if not catalogues[name].keywords:
            raise CampaignError("%s --catalogue lists no script keywords" % program)
    keywords = {}
    problems = None
    for catalogue in catalogues.values():
        for keyword, kind in catalogue.keywords.items():
            keywords.setdefault(keyword, kind)
        numbers = set(catalogue.problems)
        problems = numbers if problems is None else problems & numbers
    campaign = read_campaign(path, keywords, problems, max_runs)
    return campaign, paths, catalogues


def _check_script(program, text):
    """Run PROGRAM --check on TEXT in an empty folder: (None, warnings) when
    the run would start, else (the program's diagnostics, None)."""
    with tempfile.TemporaryDirectory(prefix="pso_campaign_check_") as folder:
        with open(os.path.join(folder, "script2"), "w", encoding="latin-1", newline="") as stream:
            stream.write(text)
        try:
            done = subprocess.run([program, "--check"], cwd=folder, capture_output=True, timeout=120)
        except OSError as error:
            return "cannot run %s: %s" % (program, error.strerror), None
        except subprocess.TimeoutExpired:
            return "%s --check gave no answer within 120 s" % program, None
    said = (done.stderr.decode("latin-1") + done.stdout.decode("latin-1")).strip()
    if done.returncode == 0:
        return None, _diagnostics(said)
    if done.returncode == 2:
        return "%s does not take --check (status 2)%s" % (program, ": " + said if said else ""), None
    return said or "%s --check: exit status %d" % (program, done.returncode), None


def _diagnostics(said):
    """The script's diagnostics, each without its "script2:LINE:" in front."""
    return [line.split(":", 2)[2].strip() for line in said.splitlines()
            if line.startswith("script2:") and line.count(":") >= 2]


def check_campaign(campaign, paths, warn=None, dimensions=None):
    """Every configuration through each program's --check, problems from the
    smallest to the largest of the campaign, before anything is created.
    Warnings that the base script alone does not get are passed to WARN.
    DIMENSIONS: the catalogue's dimension of each problem."""
    seed = campaign.seeds[0]
    # The named problems run as the evaluator's problem with their own command
    # (a path too long for a text value stands in as the link the run gets).
    shapes = [({}, min(campaign.problems), max(campaign.problems))] if campaign.problems else []
    shapes += [({k: v for k, v in n.settings().items() if not v.startswith("./") and v != "bounds.txt"},
                EXTERNAL_PROBLEM, EXTERNAL_PROBLEM) for n in campaign.named_problems[:1]]
    jobs = [(None, program, ScriptTemplate(campaign.base_text, extra).text(low, seed, last_problem=high))
            for extra, low, high in shapes for program in campaign.programs]
    for configuration in campaign.configurations:
        for extra, low, high in shapes:
            text = ScriptTemplate(campaign.base_text, {**configuration.settings, **extra}, dimensions).text(
                low, seed, last_problem=high)
            for program in campaign.programs:
                jobs.append((configuration, program, text))
    workers = min(len(jobs), os.cpu_count() or 1, 16)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        answers = list(pool.map(lambda job: _check_script(paths[job[1]], job[2]), jobs))
    base_warnings = {program: set(warnings or ()) for (configuration, program, _), (_, warnings)
                     in zip(jobs, answers) if configuration is None}
    for (configuration, program, _), (answer, warnings) in zip(jobs, answers):
        if answer is not None:
            # The script's diagnostics and the fatal message (after the bell),
            # without the run's ordinary start-up lines.
            diagnostics = [line for line in answer.splitlines() if line.startswith("script2:")]
            fatal = answer.rpartition("\a")[2] if "\a" in answer else ""
            lines = diagnostics + fatal.strip().splitlines() if diagnostics or fatal else answer.splitlines()
            detail = "\n  ".join(line for line in lines if line.strip())
            what = "the base script" if configuration is None else "configuration '%s'" % configuration.label
            raise CampaignError("%s: %s rejects %s:\n  %s" % (campaign.path, program, what, detail))
        if configuration is not None and warn is not None:
            for warning in warnings:
                if warning not in base_warnings.get(program, ()):
                    warn("%s warns on configuration '%s': %s" % (program, configuration.label, warning))


def _string_value(values, keyword):
    value = values.get(keyword)
    return None if value is None else script_string(value)


def _relative_input(keyword, value, run_folder, where):
    """A relative path of a file the run reads must resolve from the run's
    folder, where each run starts, and not leave it."""
    if os.path.isabs(value):
        return
    resolved = os.path.normpath(os.path.join(run_folder, value))
    if not resolved.startswith(run_folder + os.sep):
        raise CampaignError("%s: %s = \"%s\" names a file outside the run folder %s; give an absolute path"
                            % (where, keyword, value, run_folder))
    if not os.path.exists(resolved):
        raise CampaignError("%s: %s = \"%s\" does not resolve from the run folder %s, where each run "
                            "starts; give an absolute path" % (where, keyword, value, run_folder))


def check_file_settings(campaign, dimensions=None):
    """The settings that name files, as each run will take them: its output
    files stay in its own folder under a plain name (a prefix with a '/' would
    make every run write the same files, a leading '.' hides them from the
    reports), and the relative paths of what it reads or runs resolve from
    its folder. Only the files a run uses are checked, for the numbered
    problems and the named ones alike."""
    seed = campaign.seeds[0]
    # (problem as the run's folder names it, the problem's own settings, the script's problem number)
    shapes = [(campaign.problems[0], {}, campaign.problems[0])] if campaign.problems else []
    shapes += [(named.name, named.settings(), EXTERNAL_PROBLEM) for named in campaign.named_problems]
    for configuration in campaign.configurations:
        for problem, own, number in shapes:
            _check_run_files(campaign, configuration, problem, own, number, seed, dimensions)


def _check_run_files(campaign, configuration, problem, own, number, seed, dimensions):
    template = ScriptTemplate(campaign.base_text, {**configuration.settings, **own}, dimensions)
    values = base_values(template.text(number, seed))
    where = "%s: configuration '%s'" % (campaign.path, configuration.label)
    if isinstance(problem, str):
        where += ", problem '%s'" % problem
    prefix = _string_value(values, "output_prefix")
    if prefix is not None and (not prefix or "/" in prefix or prefix.startswith(".")):
        raise CampaignError("%s: output_prefix = \"%s\" would put the run's files outside the run folder "
                            "or hide them there; give a plain name (no '/', no '.' first)"
                            % (where, prefix))
    # Each run's journal is its own: one shared by several runs would hold
    # another run's records, which the program refuses.
    journal = _string_value(values, "evaluation_journal")
    if journal and ("/" in journal or journal.startswith(".")):
        raise CampaignError("%s: evaluation_journal = \"%s\" would put the journal outside the run folder "
                            "or hide it there; give a plain name (no '/', no '.' first)"
                            % (where, journal))
    for program in campaign.programs:
        run_folder = store.run_folder(campaign.folder, store.run_id(configuration.name, program, problem, seed))
        position = _string_value(values, "posinit_filename")
        if program == "lockstep_pso" and script_int(values.get("position_initialization_method", "")) == 3 \
                and position:
            _relative_input("posinit_filename", position, run_folder, where)
        if (21 not in campaign.problems or campaign.suite == BBOB) and not own:  # a BBOB 21 is Gallagher's
            continue
        bounds = _string_value(values, "bounds_filename")
        # A named problem's own files are absolute, or links its run folder gets at plan.
        if script_int(values.get("use_external_bounds_file", "")) == 1 and bounds and "bounds_filename" not in own:
            _relative_input("bounds_filename", bounds, run_folder, where)
        if own:
            continue
        command = _string_value(values, "executable_filename") or ""
        try:
            words = shlex.split(command)
        except ValueError:
            words = command.split()
        # A bare name is looked up on PATH by the shell; a path with a '/' from the run folder.
        if words and "/" in words[0] and not os.path.isabs(words[0]):
            resolved = os.path.normpath(os.path.join(run_folder, words[0]))
            if not os.access(resolved, os.X_OK):
                raise CampaignError("%s: executable_filename = \"%s\": the command %s does not resolve from "
                                    "the run folder %s, where each run starts; give an absolute path"
                                    % (where, command, words[0], run_folder))


# Schedules that run over a number of evaluations, and when one is in force:
# inertia_change_end under the linear inertia (modification 1); the velocity
# and lambda ends, which no rule of the programs reads, where the campaign
# sets them.
SCHEDULE_ENDS = {
    "inertia_change_end": lambda values, settings: script_int(values.get("modification", "")) == 1,
    "velocity_change_end": lambda values, settings: "velocity_change_end" in settings,
    "lambda_change_end": lambda values, settings: "lambda_change_end" in settings,
}


def short_schedules(values, settings):
    """(keyword, end, budget) of each schedule in force that ends before a
    quarter of the run's budget: the configurations it compares would be
    compared mostly after their schedules ended."""
    budget = script_int(values.get("max_function_evaluations", ""))
    out = []
    for keyword, in_force in SCHEDULE_ENDS.items():
        if keyword in values and budget > 0 and in_force(values, settings):
            end = script_int(values[keyword])
            if 0 < end < budget / 4:
                out.append((keyword, end, budget))
    return out


def evaluations_at_most(text, program):
    values = base_values(text)
    repeats = max(0, script_int(values.get("problem_repeats", "0")))
    particles = max(1, script_int(values.get("amount_of_particles", "1")))
    budget = max(0, script_int(values.get("max_function_evaluations", "0")))
    if program == "lockstep_pso":
        per_repeat = max(particles, -(-budget // particles) * particles)
    else:
        per_repeat = max(particles, budget)
    return repeats * per_repeat


def _planned_before_logs(old, text):
    """True when OLD is TEXT as planned before the runs asked for their
    field logs, or for the later ones of them (the repeat summary): such a
    run is kept as it is (the export leaves out a run without the logs)."""
    for end in ("\n", "\r\n"):
        for first in range(len(FIELD_LOG_KEYWORDS)):
            added = "".join("%s = 1%s" % (keyword, end) for keyword in FIELD_LOG_KEYWORDS[first:])
            if text.endswith(added) and old in (text[:-len(added)], text[:-len(added) - len(end)]):
                return True
    return False


def _digest(path):
    try:
        with open(path, "rb") as stream:
            return hashlib.sha256(stream.read()).hexdigest()
    except OSError:
        return None


def plan_is_current(path):
    """True when the campaign was planned from this very file and base script."""
    name = os.path.basename(path)
    folder = os.path.join(os.path.dirname(os.path.abspath(path)), name[:-5] if name.endswith(".toml") else name)
    try:
        planned = store.read_plan(folder)
    except (OSError, ValueError):
        return False
    return bool(planned) and planned.get("campaign_digest") == _digest(path) \
        and planned.get("base_digest") == _digest(planned.get("base", ""))


def plan(path, programs_dir=None, replace=False, check=True, max_runs=MAX_RUNS):
    """Create or extend the campaign folder. Returns a summary dict."""
    campaign, paths, catalogues = load_campaign(path, programs_dir, max_runs)
    dimensions = {number: problem.dimensions for catalogue in catalogues.values()
                  for number, problem in catalogue.problems.items()}
    check_file_settings(campaign, dimensions)
    if check:
        check_campaign(campaign, paths, warn=lambda text: print("pso_campaign: %s" % text, file=sys.stderr),
                       dimensions=dimensions)
    short = {}  # schedule keyword -> [(configuration, problem, end, budget)]

    runs = []  # (identifier, configuration, program, problem, seed, text)
    evaluations = 0
    for configuration in campaign.configurations:
        template = ScriptTemplate(campaign.base_text, configuration.settings, dimensions)
        for program in campaign.programs:
            for problem in campaign.problems:
                at_most = None
                for seed in campaign.seeds:
                    text = template.text(problem, seed)
                    if at_most is None:
                        at_most = evaluations_at_most(text, program)
                        if program == campaign.programs[0]:
                            for keyword, end, budget in short_schedules(base_values(text), configuration.settings):
                                short.setdefault(keyword, []).append((configuration.label, problem, end, budget))
                    evaluations += at_most
                    runs.append((store.run_id(configuration.name, program, problem, seed),
                                 configuration, program, problem, seed, text))
        for named in campaign.named_problems:
            template = ScriptTemplate(campaign.base_text, {**configuration.settings, **named.settings()}, dimensions)
            for program in campaign.programs:
                for seed in campaign.seeds:
                    text = template.text(EXTERNAL_PROBLEM, seed)
                    evaluations += evaluations_at_most(text, program)
                    runs.append((store.run_id(configuration.name, program, named.name, seed),
                                 configuration, program, named, seed, text))

    for keyword, cases in short.items():
        label, problem, end, budget = cases[0]
        print("pso_campaign: %s ends its schedule before a quarter of the run's budget in %d run%s (configuration "
              "'%s', problem %s: %d of %d evaluations); an expression such as %s = \"0.5 * budget\" scales it "
              "with the budget" % (keyword, len(cases), "" if len(cases) == 1 else "s", label, problem, end,
                                   budget, keyword), file=sys.stderr)
    with store.planning(campaign.folder, campaign.path):
        return _write_plan(campaign, paths, catalogues, runs, evaluations, replace)


def _write_plan(campaign, paths, catalogues, runs, evaluations, replace):
    """The campaign folder brought to the plan, under the planning lock."""
    # Changed runs are found before anything is written.
    existing, changed = {}, []
    for identifier, configuration, program, problem, seed, text in runs:
        folder = store.run_folder(campaign.folder, identifier)
        script = os.path.join(folder, "script2")
        # A folder that a cut-short plan left without its manifest is planned afresh.
        if not os.path.exists(script) or not os.path.exists(os.path.join(folder, store.MANIFEST)):
            continue
        with open(script, "rb") as stream:
            old = stream.read().decode("latin-1")
        same = old == text or _planned_before_logs(old, text)
        existing[identifier] = same
        if not same:
            changed.append(identifier)
    busy = [identifier for identifier in changed if store.is_locked(store.run_folder(campaign.folder, identifier))]
    if busy:
        raise CampaignError("%s: run %s is running; plan again once it has ended" % (campaign.path, busy[0]))
    if changed and not replace:
        more = " and %d more" % (len(changed) - 1) if len(changed) > 1 else ""
        raise CampaignError("%s: the settings of run %s%s changed since it was planned; "
                            "plan with --replace to start such runs afresh"
                            % (campaign.path, changed[0], more))

    created = replaced = kept = 0
    os.makedirs(os.path.join(campaign.folder, "runs"), exist_ok=True)
    for identifier, configuration, program, problem, seed, text in runs:
        folder = store.run_folder(campaign.folder, identifier)
        if existing.get(identifier):
            kept += 1
            continue
        if identifier in existing:
            shutil.rmtree(folder)
            replaced += 1
        else:
            created += 1
        os.makedirs(folder, exist_ok=True)
        partial = os.path.join(folder, "script2.%d.tmp" % os.getpid())
        with open(partial, "w", encoding="latin-1", newline="") as stream:
            stream.write(text)
        os.replace(partial, os.path.join(folder, "script2"))
        named = problem if isinstance(problem, NamedProblem) else None
        for link, target in (named.links() if named else ()):
            if os.path.lexists(os.path.join(folder, link)):
                os.remove(os.path.join(folder, link))
            os.symlink(target, os.path.join(folder, link))
        catalogue = catalogues[program]
        store.write_manifest(folder, {
            "run": identifier,
            "configuration": configuration.name,
            "label": configuration.label,
            "settings": configuration.settings,
            "varied": configuration.varied,
            "program": program,
            "version": "%s (revision %s)" % (catalogue.version, catalogue.revision),
            "problem": EXTERNAL_PROBLEM if named else problem,
            **({"problem_name": named.name, "optimum": named.optimum} if named else {}),
            "seed": seed,
            "command": [paths[program]],
            "state": store.PLANNED,
            "exit_status": None,
            "start": None,
            "end": None,
            "host": None,
        })
    previous = store.read_plan(campaign.folder)
    identifiers = [run[0] for run in runs]
    dropped = [r for r in (previous or {}).get("runs", []) if r not in set(identifiers)]
    store.write_json(os.path.join(campaign.folder, store.PLAN_FILE), {
        "campaign_file": os.path.abspath(campaign.path),
        "campaign_digest": _digest(campaign.path),
        "base": campaign.base_path,
        "base_digest": _digest(campaign.base_path),
        "programs": campaign.programs,
        "problems": campaign.problems,
        "named_problems": [{"name": n.name, "command": n.command, "bounds": n.bounds, "optimum": n.optimum,
                            "dimensions": n.dimensions} for n in campaign.named_problems],
        "seeds": campaign.seeds,
        "configurations": [{"name": c.name, "label": c.label, "settings": c.settings, "varied": c.varied}
                           for c in campaign.configurations],
        "varied_keywords": campaign.varied_keywords,
        "runs": identifiers,
    })
    return {"folder": campaign.folder, "runs": len(runs), "created": created, "kept": kept,
            "replaced": replaced, "dropped": len(dropped), "evaluations": evaluations}
