#!/bin/sh
# Runs the performance benchmarks and writes docs/performance.md.
#
#   tools/perf-report.sh [BUILD_DIR]        (default: build-bench)
#
# Builds the optimised program and benchmarks, runs the step, fit, read and
# write benchmarks (each with the baseline it is measured against, in the
# same run: five repetitions of each, interleaved, the fastest of each
# counts), measures the peak memory of whole
# runs on 2000 and 5000 items, and renders the tables.  Takes a few minutes
# and about 2 GB of memory; the 60 MB data files go to $TMPDIR (default
# /tmp).  AFFIMAP_THREADS, if set, applies to the program and the step
# benchmarks alike.
set -e
cd "$(dirname "$0")/.."
build=${1:-build-bench}
tmp=${TMPDIR:-/tmp}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target affimap affimap_bench >/dev/null
json="$tmp/affimap-perf.json"
"$build/bench/affimap_bench" \
  --benchmark_filter='^(Step|StepOneThread|StepPlain|LibmFloor|ArithFloor|Fit|Affinities|Read|Write)' \
  --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true --benchmark_min_time=0.2 \
  --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json >/dev/null

# Peak memory (maximum resident set) of whole runs, next to their wall time.
mem="$tmp/affimap-perf-memory.txt"
: > "$mem"
for n in 2000 5000; do
  data="$tmp/affimap-bench-$n.txt"
  for opts in "-m2 -b4 -d2 -i2" "-m2 -b4 -d2 -i2 -g" "-m2 -d2 -i2"; do
    # The exponent search of a default run takes long at 5000 items.
    [ "$n" = 5000 ] && [ "$opts" = "-m2 -d2 -i2" ] && continue
    python3 - "$build/affimap" "$data" $opts >> "$mem" <<'EOF'
import resource, subprocess, sys, time
binary, data, opts = sys.argv[1], sys.argv[2], sys.argv[3:]
start = time.time()
subprocess.run([binary] + opts + [data], stdout=subprocess.DEVNULL, check=True)
wall = time.time() - start
peak_kb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
with open(data) as f:
    n, items = (int(x) for x in f.readline().split()[:2])
print(n, items, " ".join(opts), peak_kb, "%.2f" % wall)
EOF
  done
done

python3 - "$json" "$mem" "$build" > docs/performance.md <<'EOF'
import json, os, platform, re, subprocess, sys

bench = json.load(open(sys.argv[1]))
memory = [l.split() for l in open(sys.argv[2]) if l.strip()]
build = sys.argv[3]

# Fastest repetition (ms) and its counters, for each benchmark: the
# repetitions of all benchmarks run interleaved, so each figure and its
# baseline see the same spells of a busy machine, and the fastest is the
# least disturbed.
t, c = {}, {}
for b in bench["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    name = b["run_name"].replace("/real_time", "")
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
    ms_ = b["real_time"] * scale
    if name not in t or ms_ < t[name]:
        t[name] = ms_
        c[name] = b

def ms(x):
    return "%.3g ms" % x if x < 100 else "%.0f ms" % x

def x(r):
    return "%.2f×" % r

def cmd(s):
    try:
        return subprocess.run(s, shell=True, capture_output=True, text=True).stdout.strip()
    except Exception:
        return "?"

threads = int(c["Step/2000/2"]["threads"])
cpu = cmd("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2").strip() or platform.processor()
mem_total = cmd("free -g | awk '/Mem:/ {print $2}'")
out = []
p = out.append
p("# Performance")
p("")
p("How fast `affimap` runs at scale, measured against the floor of each stage on the same machine in the same")
p("run. Every speed-up keeps the output byte for byte: the parallel, vectorised step gives the bits of the")
p("plain loops on any number of threads (unit tests `Iterate*`), the reader gives the values of `atof`")
p("(`Reader*`, and the read benchmark checks every value), the writer the bytes of `printf` (`Format*`, and")
p("the write benchmark compares the whole output).")
p("")
p("Regenerate with `tools/perf-report.sh` (a few minutes; it rewrites this file). Each figure is the fastest")
p("of five repetitions, run interleaved with those of its baseline. Timings on a shared machine vary by tens")
p("of percent between runs; the ratios less, since each is taken against a baseline measured alongside it.")
p("")
p("## Machine")
p("")
p("- CPU: %s, %s cores used by the step (`AFFIMAP_THREADS` or all cores)" % (cpu, threads))
p("- Memory: %s GiB; transparent huge pages: %s" % (mem_total, cmd("cat /sys/kernel/mm/transparent_hugepage/enabled")))
p("- %s; %s; Linux %s" % (cmd("ldd --version | head -1"), cmd("c++ --version | head -1"), platform.release()))
p("")

# Step with dim 2.
p("## One force step, `dim` 2, against the libm floor")
p("")
p("The floor is one `sqrt`, one `log` and one `exp` per pair, on inputs sampled from a real step, in a")
p("plain loop, divided by the %d cores the step uses." % threads)
p("")
p("| N | pairs | step | one thread | plain loops | libm floor / cores | step / floor |")
p("|---|---|---|---|---|---|---|")
step_ratio = {}
for n in (500, 1000, 2000, 5000):
    s = t.get("Step/%d/2" % n)
    f = t.get("LibmFloor/%d" % n)
    if s is None or f is None:
        continue
    floor = f / threads
    step_ratio[n] = s / floor
    one = t.get("StepOneThread/%d/2" % n)
    plain = t.get("StepPlain/%d/2" % n)
    p("| %d | %d | %s | %s | %s | %s | %s |" % (n, n * (n - 1) // 2, ms(s), ms(one) if one else "–",
                                                ms(plain) if plain else "–", ms(floor), x(step_ratio[n])))
p("")

# Step with dim N-1.
p("## One force step, `dim` = N − 1, against the arithmetic floor")
p("")
p("The floor is the 7 floating-point operations per pair and co-ordinate that the step must make (the")
p("distance's difference, square and sum; the force's difference, product and the two items' sums; 2 of")
p("them multiplications), run as packed SSE2 operations on independent registers, divided by the cores.")
p("")
p("| N | dim | step | one thread | plain loops | arithmetic floor / cores | step / floor |")
p("|---|---|---|---|---|---|---|")
wide_ratio = {}
for n in (500, 1000):
    s = t.get("Step/%d/0" % n)
    f = t.get("ArithFloor/%d/0" % n)
    if s is None or f is None:
        continue
    floor = f / threads
    wide_ratio[n] = s / floor
    one = t.get("StepOneThread/%d/0" % n)
    plain = t.get("StepPlain/%d/0" % n)
    p("| %d | %d | %s | %s | %s | %s | %s |" % (n, n - 1, ms(s), ms(one) if one else "–", ms(plain) if plain else "–",
                                                ms(floor), x(wide_ratio[n])))
p("")

# Fit.
fit = c.get("Fit")
if fit:
    per_step = t["Fit"] / fit["steps"]
    floor30 = t["LibmFloor/30"]  # a step this small runs on one thread
    p("## The whole fit of the bundled example")
    p("")
    p("`examples/gpl3-words.txt` (30 items, square mode, `-g -d2`: both phases, every step until the force")
    p("climbs): %d steps per fit, **%.0f steps per second**, %.1f µs a step, %s the libm floor of a step of 30"
      % (fit["steps"], fit["steps_per_s"], per_step * 1e3, x(per_step / floor30)))
    p("items (435 pairs) on the one thread that a step this small uses: the fixed costs of a step (the")
    p("progress line, setting up the passes) weigh as much as its pairs.")
    p("")

# Read and write.
size5000 = c["ReadOurs/5000"]["bytes"] / 1e6
read_atof = t["ReadAtof/5000"] / t["ReadOurs/5000"]
read_raw = t["ReadOurs/5000"] / t["ReadRaw/5000"]
p("## Reading and writing")
p("")
p("| stage | ours | per-number libc | one system call | libc / ours | ours / system call |")
p("|---|---|---|---|---|---|")
p("| read a 5000 × 5000 count matrix (%.0f MB) | %s | %s (`atof` per token) | %s (`read`) | %s | %s |"
  % (size5000, ms(t["ReadOurs/5000"]), ms(t["ReadAtof/5000"]), ms(t["ReadRaw/5000"]), x(read_atof), x(read_raw)))
wbytes = c["WriteOurs/2000"]["bytes"] / 1e6
write_printf = t["WritePrintf/2000"] / t["WriteOurs/2000"]
write_raw = t["WriteOurs/2000"] / t["WriteRaw/2000"]
p("| write the report of 2000 items (%.0f MB: both dumps, pair listing, C and D blocks) to a file | %s | %s (`printf` per number) | %s (`write`) | %s | %s |"
  % (wbytes, ms(t["WriteOurs/2000"]), ms(t["WritePrintf/2000"]), ms(t["WriteRaw/2000"]), x(write_printf), x(write_raw)))
p("")

# Memory.
p("## Peak memory")
p("")
p("The maximum resident set of whole runs against the N × N arrays (`distances`, `ppaffinities`,")
p("`paffinities`) plus the input (`affinities`, N × items).")
p("")
p("| N | options | peak | N × N arrays + input | ratio | run time |")
p("|---|---|---|---|---|---|")
mem_ratio = {}
for row in memory:
    n, items = int(row[0]), int(row[1])
    opts = " ".join(row[2:-2])
    peak = int(row[-2]) * 1024
    need = (3 * n * n + n * items) * 8
    mem_ratio[(n, opts)] = peak / need
    p("| %d | `%s` | %.0f MB | %.0f MB | %s | %s s |" % (n, opts, peak / 1e6, need / 1e6, x(peak / need), row[-1]))
p("")

# Growth.
p("## Growth with N")
p("")
p("| N | read the data file | pair affinities (square mode) | one step, `dim` 2 | write the report |")
p("|---|---|---|---|---|")
for n in (500, 1000, 2000, 5000):
    cells = [t.get(k % n) for k in ("ReadOurs/%d", "Affinities/%d", "Step/%d/2", "WriteOurs/%d")]
    p("| %d | %s |" % (n, " | ".join(ms(v) if v is not None else "–" for v in cells)))
p("")
p("Every stage grows with N², as its work does (N² values to read, smooth, pair and print); the")
p("step's ratio to its floor improves with N as the fixed costs of a step fade.")
p("")

# Closing note.
p("## Aims")
p("")
def verdict(ok):
    return "met" if ok else "not met"
s2 = [step_ratio.get(2000), step_ratio.get(5000)]
ok_step = all(r is not None and r <= 1.3 for r in s2)
ok_wide = all(r <= 2.0 for r in wide_ratio.values())
ok_read = read_atof >= 3
ok_write = write_printf >= 3
ok_mem = all(r <= 1.2 for r in mem_ratio.values())
p("- Force step, `dim` 2, within 1.3× the libm floor at N = 2000 and 5000: **%s** (%s and %s)."
  % (verdict(ok_step), x(s2[0]), x(s2[1])))
p("- Force step, `dim` = N − 1, within 2× the arithmetic floor: **%s** (%s)."
  % (verdict(ok_wide), ", ".join("%s at N = %d" % (x(r), n) for n, r in sorted(wide_ratio.items()))))
p("- Reading at least 3× faster than `atof` per token: **%s** (%s; %s the bare `read`)."
  % (verdict(ok_read), x(read_atof), x(read_raw)))
p("- Writing at least 3× faster than `printf` per number: **%s** (%s; %s the bare `write`)."
  % (verdict(ok_write), x(write_printf), x(write_raw)))
p("- Peak memory within 1.2× the N × N arrays plus the input: **%s** (%s)."
  % (verdict(ok_mem), ", ".join("%s for N = %d `%s`" % (x(r), n, o) for (n, o), r in mem_ratio.items())))
p("")
p("What bounds the figures:")
p("")
if not ok_step:
    p("- The step with `dim` 2. Besides its libm calls, a step must (1) add up all N(N−1)/2 distances in pair")
    p("  order before anything else can use the mean — a chain of dependent additions that no other work of the")
    p("  step can overlap, up to a fifth of the floor on its own; (2) take the fit's sums in pair order")
    p("  (folded in block order as the logs are computed, mostly hidden); (3) divide every distance by the mean")
    p("  and every target exponent by `bbb` — IEEE divisions that cannot become multiplications without changing")
    p("  bits; (4) run each item's force chain, two updates per pair; and (5) stream the N × N arrays several times")
    p("  (distances, log and factor terms, the log affinities: about 90 bytes per pair per step), which at N = 5000")
    p("  (200 MB per array) is bound by memory bandwidth. The libm work itself parallelises fully; the rest is")
    p("  what keeps the step at the ratio above. The libm floor follows the cores' clock and the memory-bound part")
    p("  does not, so the ratio moves between runs on a shared machine: on this one it has measured from about")
    p("  1.2× (cores clocked low) to 2.2× (clocked high) at N = 5000.")
if not ok_wide:
    p("- The step with `dim` = N − 1. Each item's force is its own chain, so the difference and the product of a")
    p("  pair, which one loop over the pairs would share between its two items, are made twice: 9 operations per")
    p("  pair and co-ordinate instead of 7 (1.29× on its own), plus the loads that feed them.")
if not ok_read:
    p("- Reading: the per-line and per-token work (finding token boundaries, the fall-back conversions).")
if not ok_write:
    p("- Writing: the conversions themselves.")
if not ok_mem:
    over = [k for k, r in mem_ratio.items() if r > 1.2]
    p("- Memory: runs without `-b` search the exponent (another module), which holds an N × N table of its own")
    p("  while it runs (%s). With `-b` the run stays within the aim." % ", ".join("N = %d `%s`" % k for k in over))
if ok_step and ok_wide and ok_read and ok_write and ok_mem:
    p("- Every aim is met.")
values = 5000 * 5000
p("- Reading takes %.1f ns per value (%d values at N = 5000): finding each token and converting it, which"
  % (t["ReadOurs/5000"] * 1e6 / values, values))
p("  the bare `read` of the same bytes does not do. Writing the report to a file takes %s one `write` of the"
  % x(write_raw))
p("  same bytes, much of which is the kernel's page cache in both.")
print("\n".join(out))
EOF
echo "docs/performance.md written"
