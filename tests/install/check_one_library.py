#!/usr/bin/env python3
"""The sources are compiled once: both programs link the one library that
holds every source under src/, and compile nothing of their own but their
entry. Read from cmake's own description of the build (its file API), made
by configuring the source tree afresh in a temporary folder.

    check_one_library.py CMAKE SOURCE_DIR GENERATOR
"""
import json
import pathlib
import subprocess
import sys
import tempfile

PROGRAMS = ("lockstep_pso", "freerun_pso")
LIBRARY_TYPES = {"STATIC_LIBRARY", "SHARED_LIBRARY", "OBJECT_LIBRARY", "MODULE_LIBRARY"}


def fail(message):
    print(f"one library: {message}", file=sys.stderr)
    sys.exit(1)


def describe_build(cmake, source, generator, scratch):
    """Every target of a fresh configuration, by id, as cmake's file API gives it."""
    build = pathlib.Path(scratch) / "build"
    query = build / ".cmake/api/v1/query"
    query.mkdir(parents=True)
    (query / "codemodel-v2").touch()
    configured = subprocess.run(
        [cmake, "-S", source, "-B", str(build), "-G", generator, "-DCMAKE_BUILD_TYPE=Release"],
        capture_output=True, text=True, timeout=300)
    if configured.returncode != 0:
        fail(f"configuring failed:\n{configured.stdout}{configured.stderr}")
    reply = build / ".cmake/api/v1/reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    codemodel = json.loads((reply / index["reply"]["codemodel-v2"]["jsonFile"]).read_text())
    targets = {}
    for entry in codemodel["configurations"][0]["targets"]:
        target = json.loads((reply / entry["jsonFile"]).read_text())
        targets[target["id"]] = target
    return targets


def own_sources(target):
    # Headers are listed too when a target names them; only what compiles counts.
    return {s["path"] for s in target.get("sources", []) if "compileGroupIndex" in s}


def libraries_of(targets, target):
    """The library targets `target` links, directly or through another."""
    found, pending = set(), [d["id"] for d in target.get("dependencies", [])]
    while pending:
        dependency = targets[pending.pop()]
        if dependency["type"] in LIBRARY_TYPES and dependency["id"] not in found:
            found.add(dependency["id"])
            pending.extend(d["id"] for d in dependency.get("dependencies", []))
    return found


def main():
    cmake, source, generator = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as scratch:
        targets = describe_build(cmake, source, generator, scratch)
    by_name = {t["name"]: t for t in targets.values()}
    tree = {str(p.relative_to(source)) for p in pathlib.Path(source).glob("src/**/*.cpp")}

    compiling = {name: own_sources(t) & tree for name, t in by_name.items() if own_sources(t) & tree}
    if len(compiling) != 1:
        fail(f"the sources under src/ are compiled by {sorted(compiling)}, not by one library")
    (library, compiled), = compiling.items()
    if by_name[library]["type"] not in LIBRARY_TYPES:
        fail(f"{library}, which compiles the sources, is a {by_name[library]['type']}")
    if compiled != tree:
        fail(f"{library} leaves out {sorted(tree - compiled)}")

    for program in PROGRAMS:
        target = by_name.get(program)
        if target is None or target["type"] != "EXECUTABLE":
            fail(f"no program {program}")
        if own_sources(target) != {f"apps/{program}/main.cpp"}:
            fail(f"{program} compiles {sorted(own_sources(target))}, not only its entry")
        linked = {targets[i]["name"] for i in libraries_of(targets, target)}
        if library not in linked:
            fail(f"{program} does not link {library}")
        print(f"{program}: apps/{program}/main.cpp and {library} ({len(compiled)} sources)")

    # Whatever else uses the shared pieces (tests, fuzz targets) links the same library.
    for name, target in sorted(by_name.items()):
        if name in PROGRAMS or target["type"] != "EXECUTABLE" or name == library:
            continue
        linked = {targets[i]["name"] for i in libraries_of(targets, target)}
        if linked and library not in linked:
            fail(f"{name} links {sorted(linked)} without {library}")


if __name__ == "__main__":
    main()
