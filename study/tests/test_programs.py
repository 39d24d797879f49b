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
