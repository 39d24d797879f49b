"""A persistent evaluator for problem 21 (evaluator_protocol = 1).

The program starts the evaluator command once per worker and sends it one
line per evaluation on its standard input: the design vector, each
coordinate as "%12.12f " (the text of design_vector<i>.txt). The worker
answers with one line on its standard output, the value first. serve() does
the reading, the writing and the flushing:

    from pso_evaluator import serve

    def score(x):
        return sum(v * v for v in x)

    serve(score)

The value is written with 17 significant digits, which read back to the same
number. An exception in the function writes a line that is not a number
("failed"), with the reason on standard error, so that the program counts a
failed evaluation (and retries it, or takes evaluator_failure_value) instead
of waiting for an answer that never comes. Standard library only: copy this
file beside an evaluator, or put its folder on PYTHONPATH.

The protocol's rule: exactly one answer line per request, written after the
request line has been read, and nothing else on standard output. A line the
program finds before it sends a request or while the request is unread (a
banner at start-up), or a second line behind an answer, fails that
evaluation ("answered before its request", "answered more than one line"),
and a request left unread past evaluator_timeout fails as "did not read its
request". Anything else the function prints belongs on standard error: a
print() to standard output inside the function breaks the rule.
"""
import sys
import traceback

FAILED = "failed"


def answer_line(function, line):
    """The answer line for one request line (newline included)."""
    try:
        x = [float(token) for token in line.split()]
        return "%.17g\n" % float(function(x))
    except Exception:  # the run is told, whatever the function raised
        reason = traceback.format_exc(limit=1).strip().splitlines()[-1]
        print("pso_evaluator: %s" % reason, file=sys.stderr, flush=True)
        return FAILED + "\n"


def serve(function, requests=None, answers=None):
    """Answers each request line with function(list of floats) until the input ends."""
    requests = sys.stdin if requests is None else requests
    answers = sys.stdout if answers is None else answers
    for line in requests:
        answers.write(answer_line(function, line))
        answers.flush()
