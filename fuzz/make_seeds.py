#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into OUT/<target>/ from the
files of the repository: every script2, the position files (the dumps of
the test data turned into comma-separated lines) and the result files. The
regression inputs under tests/data/fuzz_regressions/ are handed to the
fuzzer beside these."""
import hashlib
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
MAX_DIMENSIONS = 200
MAX_PARTICLES = 500


def write(folder, data):
    folder.mkdir(parents=True, exist_ok=True)
    (folder / hashlib.sha1(data).hexdigest()).write_bytes(data)


def position_header(dimensions, particles):
    """The three bytes by which positions_target.cpp picks its counts."""
    return bytes([(dimensions - 1) % MAX_DIMENSIONS, (particles - 1) % 256, (particles - 1) // 256 % 256])


def position_seed(text):
    rows = [line.replace(',', ' ').split() for line in text.splitlines() if line.strip()]
    if not rows:
        return None
    dimensions = min(max(len(row) for row in rows), MAX_DIMENSIONS)
    particles = min(len(rows), MAX_PARTICLES)
    body = ''.join(','.join(row[:dimensions]) + '\n' for row in rows[:particles])
    return position_header(dimensions, particles) + body.encode()


def main(out):
    out = pathlib.Path(out)
    for folder in ('examples', 'tests/data', 'bench'):
        for script in sorted((ROOT / folder).rglob('script2')):
            write(out / 'script', script.read_bytes())
    for name in ('*.csv', 'pso_init_positions', '*.pso_init_positions'):
        for source in sorted((ROOT / 'tests/data').rglob(name)):
            seed = position_seed(source.read_text(errors='replace'))
            if seed is not None:
                write(out / 'positions', seed)
    for folder in ('examples', 'tests/data'):
        for result in sorted((ROOT / folder).rglob('result_fitness*.txt')):
            write(out / 'result', result.read_bytes())


if __name__ == '__main__':
    main(sys.argv[1])
