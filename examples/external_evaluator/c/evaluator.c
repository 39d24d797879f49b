/* A persistent evaluator in C: one design vector per line on standard
 * input, its score on standard output, flushed, until the input ends.
 * Build it beside script2: cc -O2 -o evaluator evaluator.c */
#include <stdio.h>
#include <stdlib.h>

static const double target[5] = {1.0, 0.25, -75.0, 3.0, 1500.0};
static const double lower[5] = {-5.0, 0.0, -100.0, 2.5, 1000.0};
static const double upper[5] = {5.0, 1.0, -50.0, 3.5, 2000.0};

int main(void) {
    char line[8192];
    while (fgets(line, sizeof line, stdin) != NULL) {
        char *at = line, *end;
        double sum = 0;
        for (int d = 0; d < 5; ++d, at = end) {
            const double x = strtod(at, &end), t = (x - target[d]) / (upper[d] - lower[d]);
            sum += t * t;
        }
        printf("%.12e\n", 100.0 * sum);
        fflush(stdout);
    }
    return 0;
}
