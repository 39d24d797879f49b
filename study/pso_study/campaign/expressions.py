"""Campaign values that scale with the run: arithmetic of `budget` (the run's
max_function_evaluations) and `D` (its dimension), such as "0.5 * budget" or
"1e4 * D". Read by a parser of its own: numbers, the two names, + - * / and
parentheses, nothing else; never Python's eval.

API:
  NAMES: the names an expression may use
  parse(text) -> Expression      ValueError naming what is refused
  Expression.names: the names it uses
  Expression.evaluate(budget=None, D=None) -> float   ValueError on a
      missing name, a division by zero or a result that is not finite
"""
import math
import re

NAMES = ("budget", "D")
# Longer expressions are no schedule anyone writes; the limit keeps the
# parser's recursion shallow.
LONGEST = 120

_TOKEN = re.compile(r"\s*(?:(?P<number>(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)|(?P<name>[A-Za-z_][A-Za-z0-9_]*)"
                    r"|(?P<operator>[-+*/()]))")


def _tokens(text):
    tokens, position = [], 0
    while position < len(text):
        if text[position:].strip() == "":
            break
        match = _TOKEN.match(text, position)
        if not match:
            raise ValueError("'%s' is not a number, budget, D or one of + - * / ( )" % text[position:].strip()[:20])
        position = match.end()
        if match.group("name") is not None:
            if match.group("name") not in NAMES:
                raise ValueError("unknown name '%s' (an expression may use budget and D only)" % match.group("name"))
            tokens.append(("name", match.group("name")))
        elif match.group("number") is not None:
            tokens.append(("number", float(match.group("number"))))
        else:
            tokens.append(("operator", match.group("operator")))
    return tokens


class Expression:
    """A parsed expression: a tree of ("number", v), ("name", n),
    ("negate", e) and (operator, left, right) nodes."""

    def __init__(self, text, tree):
        self.text = text
        self.tree = tree
        self.names = frozenset(_names(tree))

    def evaluate(self, budget=None, D=None):
        value = _evaluate(self.tree, {"budget": budget, "D": D})
        if not math.isfinite(value):
            raise ValueError("'%s' gives %r" % (self.text, value))
        return value


def _names(tree):
    if tree[0] == "name":
        yield tree[1]
    elif tree[0] != "number":
        for child in tree[1:]:
            yield from _names(child)


def _evaluate(tree, names):
    kind = tree[0]
    if kind == "number":
        return tree[1]
    if kind == "name":
        value = names.get(tree[1])
        if value is None:
            raise ValueError("%s is not known here" % tree[1])
        return float(value)
    if kind == "negate":
        return -_evaluate(tree[1], names)
    left, right = _evaluate(tree[1], names), _evaluate(tree[2], names)
    if kind == "+":
        return left + right
    if kind == "-":
        return left - right
    if kind == "*":
        return left * right
    if right == 0:
        raise ValueError("division by zero")
    return left / right


def parse(text):
    """The expression TEXT, or ValueError saying what is wrong with it."""
    if not isinstance(text, str) or not text.strip():
        raise ValueError("an empty expression")
    if len(text) > LONGEST:
        raise ValueError("an expression longer than %d characters" % LONGEST)
    tokens = _tokens(text)
    position = 0

    def peek():
        return tokens[position] if position < len(tokens) else (None, None)

    def take():
        nonlocal position
        position += 1
        return tokens[position - 1]

    # sum := product (('+' | '-') product)*; product := unary (('*' | '/') unary)*;
    # unary := ('+' | '-') unary | atom; atom := number | name | '(' sum ')'
    def sum_():
        tree = product()
        while peek() in (("operator", "+"), ("operator", "-")):
            tree = (take()[1], tree, product())
        return tree

    def product():
        tree = unary()
        while peek() in (("operator", "*"), ("operator", "/")):
            tree = (take()[1], tree, unary())
        return tree

    def unary():
        if peek() in (("operator", "+"), ("operator", "-")):
            sign = take()[1]
            inner = unary()
            return ("negate", inner) if sign == "-" else inner
        return atom()

    def atom():
        kind, value = peek()
        if kind in ("number", "name"):
            take()
            return (kind, value)
        if (kind, value) == ("operator", "("):
            take()
            tree = sum_()
            if peek() != ("operator", ")"):
                raise ValueError("a '(' without its ')'")
            take()
            return tree
        raise ValueError("'%s' where a number, budget, D or '(' belongs" % value if value is not None
                         else "the expression ends where a number, budget, D or '(' belongs")

    tree = sum_()
    if position != len(tokens):
        raise ValueError("'%s' after a complete expression" % tokens[position][1])
    return Expression(text.strip(), tree)
