"""The programs' catalogue as the study tools read it."""

import pytest

from pso_study import programs

SMALL_CATALOGUE = """{"program": "lockstep_pso", "version": "1.0.0", "revision": "abc1234",
 "max_dimensions": 200, "max_particles": 500, "max_repeats": 1000,
 "problems": [
  {"number": 4, "name": "six-hump camel back", "dimensions": 2, "lower": [-3, -2], "upper": [3, 2],
   "optimum": -1.0316285, "optimum_position": [0.0898, -0.7126], "tolerance": 0.001},
  {"number": 21, "name": "external evaluator", "dimensions": 2, "lower": [-100, -100],
   "upper": [100, 100], "optimum": null, "optimum_position": null, "tolerance": 0.01}],
 "keywords": [{"name": "history_output", "type": "i", "required": true}]}"""


def test_catalogue_json_is_read_with_unknown_optimum_kept_unknown():
    catalogue = programs.catalogue_from_json(SMALL_CATALOGUE)
    camel = catalogue.problem(4)
    assert (camel.name, camel.dimensions, camel.optimum, camel.lower, camel.upper) == (
        "six-hump camel back", 2, -1.0316285, (-3.0, -2.0), (3.0, 2.0))
    external = catalogue.problem(21)
    assert external.optimum is None and external.optimum_position is None
    assert catalogue.problem(22) is None
    assert catalogue.limits["max_dimensions"] == 200


@pytest.mark.parametrize("text", ["not json", '{"problems": [{"number": 1}]}', "[]"])
def test_malformed_catalogue_is_a_program_error(text):
    with pytest.raises(programs.ProgramError):
        programs.catalogue_from_json(text)


SUITES = """{"problems": [], "suites": [
  {"number": 0, "name": "catalogue", "title": "the catalogue", "first_problem": 1, "last_problem": 21,
   "script_dimensions": false, "least_dimensions": 1, "problems": []},
  {"number": 3, "name": "bbob", "title": "the BBOB suite", "first_problem": 1, "last_problem": 24,
   "script_dimensions": true, "least_dimensions": 2, "problems": []}]}"""


def test_suites_are_known_by_the_name_the_listing_gives_their_code():
    listed = programs.catalogue_from_json(SUITES)
    assert [(s.number, s.name, s.script_dimensions) for s in listed.suites.values()] == [
        (0, "catalogue", False), (3, "bbob", True)]
    assert (listed.suite_name(3), listed.suite_name(1), programs.suite_code("bbob", listed)) == ("bbob", None, 3)
    # A listing from before the suites were listed: the two suites it had.
    older = programs.catalogue_from_json(SMALL_CATALOGUE)
    assert (older.suite_name(0), older.suite_name(1), older.suite_name(2)) == ("catalogue", "bbob", None)
    assert programs.suite_code("bbob") == 1 and programs.suite_code("cec2017") is None


def test_the_programs_list_the_suites_the_study_knows(lockstep):
    listed = programs.load_catalogue(lockstep)
    assert {code: s.name for code, s in listed.suites.items()} == programs.KNOWN_SUITES
