#!/usr/bin/env python3
"""Writes docs/performance.md (to standard output) from a benchmark session.

Usage: perf-report.py OUT_DIR BUILD_DIR BASE_COMMIT BASE_NAME
OUT_DIR holds the session's JSON results and memory.txt (tools/perf-report.sh).
"""
import glob, json, os, platform, subprocess, sys

out, build, base, basename = sys.argv[1:5]

# Fastest repetition (ms) and its counters, per build and benchmark.
t = {"ours": {}, "base": {}}
c = {"ours": {}, "base": {}}
for path in sorted(glob.glob(os.path.join(out, "*.json"))):
    who = "ours" if os.path.basename(path).startswith("ours") else "base"
    for b in json.load(open(path))["benchmarks"]:
        if b.get("run_type") != "iteration" or "error_occurred" in b:
            continue
        name = b["run_name"].replace("/real_time", "").replace("/iterations:1", "").replace("/manual_time", "")
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b["time_unit"]]
        ms_ = b["real_time"] * scale
        if name not in t[who] or ms_ < t[who][name]:
            t[who][name] = ms_
            c[who][name] = b
memory = [l.split() for l in open(os.path.join(out, "memory.txt")) if l.strip()]
loads = [l.split() for l in open(os.path.join(out, "loads.txt")) if l.strip()]

def ms(x):
    if x is None:
        return "–"
    if x >= 10000:
        return "%.1f s" % (x / 1000)
    return "%.3g ms" % x if x < 100 else "%.0f ms" % x

def x(r):
    return "–" if r is None else "%.2f×" % r

def cmd(s):
    try:
        return subprocess.run(s, shell=True, capture_output=True, text=True).stdout.strip()
    except Exception:
        return "?"

def floor(who, name):
    b = c[who].get(name)
    if b is None or "arith_ms" not in b:
        return None
    return (b["libm_ms"] + b["arith_ms"]) / b["threads"]

some = c["ours"].get("Step/2000/10") or next(iter(c["ours"].values()))
threads = int(some.get("threads", 1))
cpu = cmd("grep -m1 'model name' /proc/cpuinfo | cut -d: -f2").strip() or platform.processor()
mem_total = cmd("free -g | awk '/Mem:/ {print $2}'")
kernels = os.environ.get("AFFIMAP_KERNELS") or ("avx2" if "avx2" in open("/proc/cpuinfo").read() else "sse2")
maxload = max(float(l[2]) for l in loads)
minload = min(float(l[2]) for l in loads)

o = []
p = o.append
p("# Performance")
p("")
p("How fast `affimap` runs at scale, each figure against the floor of its stage measured on the same machine")
p("in the same session, and the force step, the fits and the exponent search against the build before the")
p("four-lane kernels (%s), run alternately with ours. Every speed-up keeps the output byte" % ("`" + basename + "`"))
p("for byte: the step gives the bits of the plain loops on every path and any number of threads (unit tests")
p("`Kernels*`, `Iterate*`), the exponent search the bits of the straightforward search (`SetExponent*`),")
p("the reader the values of `atof` (`Reader*`), the writer the bytes of `printf` (`Format*`).")
p("")
p("Regenerate with `tools/perf-report.sh` (about three quarters of an hour; it rewrites this file). Each")
p("figure is the fastest of its repetitions: three for the steps, two for the fits, one for the runs of")
p("many seconds, five for reading and writing.")
p("")
p("## Machine")
p("")
p("- CPU: %s, %d cores used by the step (`AFFIMAP_THREADS` or all cores); step kernels: %s" % (cpu, threads, kernels))
p("- Memory: %s GiB; transparent huge pages: %s" % (mem_total, cmd("cat /sys/kernel/mm/transparent_hugepage/enabled")))
p("- %s; %s; Linux %s" % (cmd("ldd --version | head -1"), cmd("c++ --version | head -1"), platform.release()))
p("- Load: the machine is shared with other work; its load average over 15 minutes went from %.2f to %.2f"
  % (minload, maxload))
p("  during these runs, on %d cores. A step on two threads whose second core is busy elsewhere takes up to" % threads)
p("  twice as long, while its floor (measured on one thread, then divided by the cores) does not: ratios to")
p("  the floor are the figures this most inflates.")
p("")

# The step.
p("## One force step against its floor")
p("")
p("The floor is the work no step can avoid, done the fastest way this machine offers, divided by the")
p("%d cores: one `log` and one `exp` per pair on the step's own inputs (the logs grouped by the path" % threads)
p("libm's `log` takes, so that its branch is predicted), and per pair and co-ordinate the 7 operations")
p("of the distance and the force (5 additions, 2 multiplications) plus one square root per pair, on")
p("four-lane AVX2 registers. The last column is the build before, same inputs and threads.")
p("")
p("| N | dim | step | libm / cores | arithmetic / cores | step / floor | before | before / step |")
p("|---|---|---|---|---|---|---|---|")
ratio = {}
speedup = {}
for n in (500, 1000, 2000, 5000):
    for d in (2, 5, 10, 20, 0):
        name = "Step/%d/%d" % (n, d)
        s = t["ours"].get(name)
        if s is None:
            continue
        b = c["ours"][name]
        f = floor("ours", name)
        before = t["base"].get(name)
        ratio[(n, d)] = s / f if f else None
        speedup[(n, d)] = before / s if before else None
        p("| %d | %s | %s | %s | %s | %s | %s | %s |" % (
            n, "N − 1" if d == 0 else str(d), ms(s), ms(b["libm_ms"] / b["threads"]),
            ms(b.get("arith_ms", 0) / b["threads"]), x(ratio[(n, d)]), ms(before), x(speedup[(n, d)])))
p("")
p("On one thread, and the same step as the plain loops of one pass per stage:")
p("")
p("| N | dim | one thread | one thread / threads | plain loops |")
p("|---|---|---|---|---|")
for name in sorted(t["ours"], key=lambda k: [int(v) for v in k.split("/")[1:]]):
    if not name.startswith("StepOneThread/"):
        continue
    n, d = (int(v) for v in name.split("/")[1:])
    many = t["ours"].get("Step/%d/%d" % (n, d))
    plain = t["ours"].get("StepPlain/%d/%d" % (n, d))
    p("| %d | %s | %s | %s | %s |" % (n, "N − 1" if d == 0 else str(d), ms(t["ours"][name]),
                                      x(t["ours"][name] / many) if many else "–", ms(plain)))
p("")
# What bounds the step, for dim 10.
b2 = c["ours"].get("Step/2000/10")
b5 = c["ours"].get("Step/5000/10")
if b2 and b5:
    p("What a step at dim 10 is made of, serially (one thread's work, before dividing by the cores):")
    p("")
    p("| N | libm, logs grouped | libm, logs in pair order | arithmetic | the two sums in pair order |")
    p("|---|---|---|---|---|")
    for n, b in ((2000, b2), (5000, b5)):
        p("| %d | %s | %s | %s | %s |" % (n, ms(b["libm_ms"]), ms(b["libm_in_order_ms"]), ms(b["arith_ms"]),
                                         ms(b["sums_ms"])))
    p("")
    p("The sums in pair order (the normalising sum, then the fit's three sums side by side) are chains of")
    p("dependent additions, each waiting for the one before; the last column is what they cost taken so.")
    p("The four-lane path takes them a row at a time instead: while a running sum stays within one binade,")
    p("each addition adds its term rounded to the binade's unit, so the thread that computes a row also sums")
    p("its terms in whole units, and the row is added at once when that provably gives the same bits (the")
    p("running sum is in the binade guessed from the step before and stays there, and no term lies halfway")
    p("between two units). The other rows (the first ones, those where a sum crosses a power of two) are")
    p("added term by term.")
    p("")

# Fits.
p("## Fits of 1000 steps")
p("")
p("Clustered correlation data (N rows of 24 values around 12 centres, affinities (1 + r)², `-b4`), a random")
p("start layout in 10 dimensions, the first phase up to 1000 steps, as `affimap -m1 -b4 -d10 -i1000` fits")
p("it; the time is the fit's alone (not reading, affinities or the report).")
p("")
p("| N | steps | time | steps per second | before | before / ours |")
p("|---|---|---|---|---|---|")
fits = {}
for n in (1000, 2000, 5000):
    name = "FitSteps/%d" % n
    s = t["ours"].get(name)
    if s is None:
        continue
    b = c["ours"][name]
    before = t["base"].get(name)
    fits[n] = before / s if before else None
    p("| %d | %d | %s | %.1f | %s | %s |" % (n, b["steps"], ms(s), b["steps_per_s"], ms(before), x(fits[n])))
p("")

# Exponent search.
p("## Triangle exponent search")
p("")
p("Random symmetric affinities: uniform in (0, 1) (kind 0), and (1 + r)² of the correlation r of rows of 20")
p("normal values (kind 1), as correlation mode makes them.")
p("")
p("| N | kind | ours | before | before / ours |")
p("|---|---|---|---|---|")
expo = {}
for n in (2000, 5000):
    for kind in (0, 1):
        name = "BM_SetExponentFast/%d/%d" % (n, kind)
        s = t["ours"].get(name)
        before = t["base"].get(name)
        if s is None:
            continue
        expo[(n, kind)] = before / s if before else None
        p("| %d | %d | %s | %s | %s |" % (n, kind, ms(s), ms(before), x(expo[(n, kind)])))
p("")

# The bundled example.
fit = c["ours"].get("Fit")
if fit:
    per_step = t["ours"]["Fit"] / fit["steps"]
    p("## The whole fit of the bundled example")
    p("")
    p("`examples/gpl3-words.txt` (30 items, square mode, `-g -d2`: both phases, every step until the force")
    p("climbs): %d steps per fit, **%.0f steps per second**, %.1f µs a step, %s the libm floor of a step of 30"
      % (fit["steps"], fit["steps_per_s"], per_step * 1e3, x(per_step / fit["libm_ms"])))
    p("items (435 pairs) on the one thread that a step this small uses: the fixed costs of a step (the")
    p("progress line, setting up the passes) weigh as much as its pairs.")
    p("")

# Read and write.
T = t["ours"]
C = c["ours"]
read_atof = T["ReadAtof/5000"] / T["ReadOurs/5000"]
read_raw = T["ReadOurs/5000"] / T["ReadRaw/5000"]
write_printf = T["WritePrintf/2000"] / T["WriteOurs/2000"]
write_raw = T["WriteOurs/2000"] / T["WriteRaw/2000"]
p("## Reading and writing")
p("")
p("| stage | ours | per-number libc | one system call | libc / ours | ours / system call |")
p("|---|---|---|---|---|---|")
p("| read a 5000 × 5000 count matrix (%.0f MB) | %s | %s (`atof` per token) | %s (`read`) | %s | %s |"
  % (C["ReadOurs/5000"]["bytes"] / 1e6, ms(T["ReadOurs/5000"]), ms(T["ReadAtof/5000"]), ms(T["ReadRaw/5000"]),
     x(read_atof), x(read_raw)))
p("| write the report of 2000 items (%.0f MB: both dumps, pair listing, C and D blocks) to a file | %s | %s (`printf` per number) | %s (`write`) | %s | %s |"
  % (C["WriteOurs/2000"]["bytes"] / 1e6, ms(T["WriteOurs/2000"]), ms(T["WritePrintf/2000"]), ms(T["WriteRaw/2000"]),
     x(write_printf), x(write_raw)))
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
p("| N | read the data file | pair affinities (square mode) | one step, `dim` 2 | one step, `dim` 10 | write the report |")
p("|---|---|---|---|---|---|")
for n in (500, 1000, 2000, 5000):
    cells = [T.get(k % n) for k in ("ReadOurs/%d", "Affinities/%d", "Step/%d/2", "Step/%d/10", "WriteOurs/%d")]
    p("| %d | %s |" % (n, " | ".join(ms(v) for v in cells)))
p("")

# Aims.
def verdict(ok):
    return "met" if ok else "not met"

def fmt(v):
    return x(v)

p("## Aims")
p("")
r2, r5 = ratio.get((2000, 10)), ratio.get((5000, 10))
s2 = speedup.get((2000, 10))
ok_floor = r2 is not None and r5 is not None and r2 <= 1.5 and r5 <= 1.5
ok_twice = s2 is not None and s2 >= 2.0
slower = [(n, d, v) for (n, d), v in speedup.items() if d in (2, 0) and v is not None and v < 1.0]
p("- Step at N = 2000 and 5000, dim 10, within 1.5× its floor: **%s** (%s and %s)." % (verdict(ok_floor), fmt(r2), fmt(r5)))
one = {}
for n in (2000, 5000):
    name = "StepOneThread/%d/10" % n
    b = c["ours"].get(name)
    if b is not None:
        one[n] = t["ours"][name] / (b["libm_ms"] + b["arith_ms"])
if one:
    p("  On one thread against the floor on one core, which the load of other work on the machine does not")
    p("  inflate: %s." % ", ".join("%s at N = %d" % (fmt(r), n) for n, r in sorted(one.items())))
p("- Step at N = 2000, dim 10, at least 2× faster than the build before: **%s** (%s)." % (verdict(ok_twice), fmt(s2)))
p("- No slower at dim 2 and N − 1: **%s** (%s)." % (
    verdict(not slower),
    ", ".join("%s at N = %d, %s" % (fmt(v), n, "N − 1" if d == 0 else "dim 2")
              for (n, d), v in sorted(speedup.items()) if d in (2, 0) and v is not None)))
if expo:
    p("- Exponent search at N = 5000: %s faster (kind 0), %s (kind 1) than the build before." % (
        fmt(expo.get((5000, 0))), fmt(expo.get((5000, 1)))))
p("- Reading at least 3× faster than `atof` per token: **%s** (%s; %s the bare `read`)."
  % (verdict(read_atof >= 3), x(read_atof), x(read_raw)))
p("- Writing at least 3× faster than `printf` per number: **%s** (%s; %s the bare `write`)."
  % (verdict(write_printf >= 3), x(write_printf), x(write_raw)))
p("- Peak memory within 1.2× the N × N arrays plus the input: **%s** (%s)."
  % (verdict(all(r <= 1.2 for r in mem_ratio.values())),
     ", ".join("%s for N = %d `%s`" % (x(r), n, o_) for (n, o_), r in mem_ratio.items())))
p("")
p("What bounds the figures:")
p("")
if b2 and b5:
    def share(b, s):
        return 100.0 * (b["libm_ms"] / b["threads"]) / s
    p("- The step at dim 10. Its libm calls alone are %.0f%% (N = 2000) and %.0f%% (N = 5000) of its time, and"
      % (share(b2, t["ours"]["Step/2000/10"]), share(b5, t["ours"]["Step/5000/10"])))
    p("  cannot shrink: each pair needs one `log` and one `exp`, and they are libm's own, one call per value.")
    p("  Over the floor, a step (1) takes the normalising sum and the fit's sums in pair order (%s and %s"
      % (ms(b2["sums_ms"]), ms(b5["sums_ms"])))
    p("  serially at N = 2000 and 5000 term by term; a row at a time, as above, most of that goes, and what")
    p("  remains is the turn-taking between the threads); (2) divides every distance by the mean, an IEEE")
    p("  division that cannot become a")
    p("  multiplication without changing bits; (3) groups the log arguments by libm's two paths, which costs")
    p("  a pass over them but saves %s serially at N = 2000 (libm in pair order %s, grouped %s); (4) makes 9"
      % (ms(b2["libm_in_order_ms"] - b2["libm_ms"]), ms(b2["libm_in_order_ms"]), ms(b2["libm_ms"])))
    p("  operations per pair and co-ordinate where the floor counts 7: each item's force is its own chain, so")
    p("  the difference and product of a pair are made once for each of its two items; and (5) streams the")
    p("  N × N arrays (distances, log and factor terms, the log affinities) several times a step.")
    if s2 is not None and not ok_twice:
        before = t["base"]["Step/2000/10"]
        floor2 = floor("ours", "Step/2000/10")
        p("- Twice as fast as the build before at N = 2000, dim 10 would be %s a step. The floor alone is %s"
          % (ms(before / 2), ms(floor2)))
        p("  (libm %s, arithmetic %s on %d cores), leaving %s for everything else a step does; its two sums in"
          % (ms(b2["libm_ms"] / threads), ms(b2["arith_ms"] / threads), threads, ms(before / 2 - floor2)))
        p("  pair order take %s of one core on their own. The build before spent more than half its step on work"
          % ms(b2["sums_ms"]))
        p("  the floor counts; that part can only be made as fast as the floor.")
wide = [(n, r) for (n, d), r in ratio.items() if d == 0 and r is not None]
if wide:
    p("- The step at dim N − 1 (%s its floor): the four-lane force kernel takes 12 co-ordinates of 4 items"
      % ", ".join("%s at N = %d" % (x(r), n) for n, r in sorted(wide)))
    p("  a sweep, so each block of items reads every partner's co-ordinates once more, and the distance kernel")
    p("  reads every partner's co-ordinates once per row: both stream the layout (N × (N − 1) values, 8 MB at")
    p("  N = 1000, 200 MB at N = 5000) through the caches, from memory once it outgrows them, rather than")
    p("  keeping it in registers; the ratio grows with N as it does.")
values = 5000 * 5000
p("- Reading takes %.1f ns per value (%d values at N = 5000): finding each token and converting it, which"
  % (T["ReadOurs/5000"] * 1e6 / values, values))
p("  the bare `read` of the same bytes does not do. Writing the report to a file takes %s one `write` of the"
  % x(write_raw))
p("  same bytes, much of which is the kernel's page cache in both.")
print("\n".join(o))
