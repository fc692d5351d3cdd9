/* Prints what the C library says of each input: strtol, strtoul and atol in
   base 10, strtol in base 0 and strtoul in base 16, each with the number of
   characters used. Built with -m32, where long is 32 bits. */
#include <stdio.h>
#include <stdlib.h>

static const char* const cases[] = {
#include "NumberCases.inc"
};

int main(void)
{
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const char* s = cases[i];
        char *e1, *e2, *e3, *e4;
        long a = strtol(s, &e1, 10);
        unsigned long b = strtoul(s, &e2, 10);
        long c = strtol(s, &e3, 0);
        unsigned long d = strtoul(s, &e4, 16);
        printf("%ld %d %lu %d %ld %ld %d %lu %d\n", a, (int)(e1 - s), b, (int)(e2 - s), atol(s), c,
               (int)(e3 - s), d, (int)(e4 - s));
    }
    return 0;
}
