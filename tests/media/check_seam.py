"""Reads raw 16-bit stereo output and checks a sine in it for clicks: the
largest second difference of the left channel stays within what a sine of
the given frequency, amplitude and rate can reach.

usage: check_seam.py FILE RATE FREQ AMPLITUDE; exit 0 when smooth."""
import math
import sys

import numpy

path, rate, freq, amplitude = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
left = numpy.fromfile(path, dtype='<i2').reshape(-1, 2)[:, 0].astype(numpy.float64)
loud = numpy.nonzero(numpy.abs(left) > amplitude / 2)[0]
if len(loud) == 0:
    print('no sound in the output')
    sys.exit(1)
# From the first to the last loud sample: the start and end of a sine that
# begins at phase 0 are steps of their own, not clicks.
body = left[loud[0]:loud[-1] + 1]
second = numpy.abs(numpy.diff(body, 2))
limit = amplitude * (2 * math.pi * freq / rate) ** 2 + 4
worst = second.max()
print('frames %d, largest second difference %.1f, limit %.1f' % (len(body), worst, limit))
sys.exit(0 if worst <= limit else 1)
