"""The package's layers: every import inside pso_study, lazy ones in
functions included, points to a lower layer or to a module listed before the
importer in its package's docstring; no import circle exists, and no module
reaches for another's private names."""

import ast
import re

from conftest import STUDY

PACKAGE = STUDY / "pso_study"
LAYERS = {"": 0, "report": 1, "campaign": 2}


def module_name(path):
    parts = path.relative_to(STUDY).with_suffix("").parts
    return ".".join(parts[:-1] if parts[-1] == "__init__" else parts)


def resolve(importer, is_package, level, target):
    base = importer.split(".") if is_package else importer.split(".")[:-1]
    base = base[: len(base) - (level - 1)] if level else []
    return ".".join(base + ([target] if target else []))


def package_imports():
    """{module: [(imported module, imported names, line)]} of pso_study."""
    modules = {module_name(p): p for p in PACKAGE.rglob("*.py")}
    graph = {}
    for name, path in modules.items():
        edges = []
        is_package = path.name == "__init__.py"
        for node in ast.walk(ast.parse(path.read_text(), str(path))):
            if isinstance(node, ast.ImportFrom):
                target = resolve(name, is_package, node.level, node.module) if node.level else node.module or ""
                if not target.startswith("pso_study"):
                    continue
                for alias in node.names:
                    # "from . import x" names a module; "from .x import y" a name of x.
                    whole = f"{target}.{alias.name}"
                    if whole in modules:
                        edges.append((whole, [], node.lineno))
                    else:
                        edges.append((target, [alias.name], node.lineno))
            elif isinstance(node, ast.Import):
                edges += [(a.name, [], node.lineno) for a in node.names if a.name.startswith("pso_study")]
        graph[name] = edges
    return modules, graph


def layer(module):
    parts = module.split(".")
    return LAYERS[parts[1]] if len(parts) > 1 and parts[1] in LAYERS else 0


def listed_order(modules, package):
    """Modules of PACKAGE in the order its docstring lists them."""
    text = ast.get_docstring(ast.parse(modules[package].read_text()))
    return [f"{package}.{n}" for n in re.findall(r"^  (\w+)  ", text, re.M) if f"{package}.{n}" in modules]


def test_imports_only_point_down_and_no_private_name_crosses_a_module():
    modules, graph = package_imports()
    order = sum((listed_order(modules, p) for p in ("pso_study", "pso_study.report", "pso_study.campaign")), [])
    # Every module is listed: a new one takes its place in its package's docstring.
    assert sorted(order) == sorted(m for m in modules if not modules[m].name == "__init__.py")
    wrong = []
    for importer, edges in graph.items():
        for imported, names, line in edges:
            where = f"{importer}:{line} imports {imported}"
            if imported not in modules:
                wrong.append(f"{where}, which does not exist")
            elif layer(imported) > layer(importer):
                wrong.append(f"{where}, a higher layer")
            elif layer(imported) == layer(importer) and imported in order and importer in order \
                    and order.index(imported) >= order.index(importer):
                wrong.append(f"{where}, listed after it")
            wrong += [f"{where}'s private {n}" for n in names if n.startswith("_")]
    assert not wrong, "\n".join(wrong)


def test_no_import_circle():
    _, graph = package_imports()
    # A package imports its own modules' names only through its __init__; the
    # package containing a module is not an edge of the circle test.
    edges = {m: {i for i, _, _ in e if not m.startswith(i + ".")} for m, e in graph.items()}
    state, path = {}, []

    def visit(module):
        state[module] = "open"
        path.append(module)
        for imported in sorted(edges.get(module, ())):
            if state.get(imported) == "open":
                raise AssertionError("import circle: " + " -> ".join(path[path.index(imported):] + [imported]))
            if imported not in state:
                visit(imported)
        path.pop()
        state[module] = "done"

    for module in sorted(edges):
        if module not in state:
            visit(module)


def test_no_module_reads_another_modules_private_attribute():
    modules, graph = package_imports()
    wrong = []
    for importer, path in modules.items():
        aliases = {}
        for node in ast.walk(ast.parse(path.read_text())):
            if isinstance(node, ast.ImportFrom) and node.level:
                target = resolve(importer, path.name == "__init__.py", node.level, node.module)
                for alias in node.names:
                    if f"{target}.{alias.name}" in modules:
                        aliases[alias.asname or alias.name] = f"{target}.{alias.name}"
        for node in ast.walk(ast.parse(path.read_text())):
            if (isinstance(node, ast.Attribute) and isinstance(node.value, ast.Name)
                    and node.value.id in aliases and node.attr.startswith("_")):
                wrong.append(f"{importer}:{node.lineno} reads {aliases[node.value.id]}.{node.attr}")
    assert not wrong, "\n".join(wrong)
