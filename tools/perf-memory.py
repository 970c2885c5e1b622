#!/usr/bin/env python3
"""Peak memory (maximum resident set, KiB) and wall time of one affimap run.

Usage: perf-memory.py BINARY DATA OPTION...
Prints "N ITEMS OPTIONS PEAK_KB WALL_SECONDS" (tools/perf-report.sh).
"""
import resource, subprocess, sys, time
binary, data, opts = sys.argv[1], sys.argv[2], sys.argv[3:]
start = time.time()
subprocess.run([binary] + opts + [data], stdout=subprocess.DEVNULL, check=True)
wall = time.time() - start
peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
with open(data) as f:
    n, items = (int(x) for x in f.readline().split()[:2])
print(n, items, " ".join(opts), peak_kb, "%.2f" % wall)
