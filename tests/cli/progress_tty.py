#!/usr/bin/env python3
"""The progress display: on standard error when it is a terminal and
standard output is not; one line redrawn in place (carriage returns, no
newline) showing the phase, the step, the total force and the time, and
cleared at the end.  Standard output is the same as without a terminal,
and nothing shows when standard output is a terminal too.

Usage: progress_tty.py BINARY
"""
import os
import pty
import re
import subprocess
import sys
import tempfile
import threading


def drain(fd, sink):
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:  # the other end closed
            return
        if not chunk:
            return
        sink.append(chunk)


def run(binary, args, cwd, stdout_tty, stderr_tty, out_path):
    """Runs the binary; returns (status, stderr bytes).  The display shows
    every stage from its start (AFFIMAP_DISPLAY_DELAY=0), so what it draws
    does not depend on how fast the run is."""
    env = dict(os.environ, AFFIMAP_DISPLAY_DELAY="0")
    readers, fds, err_chunks, out_chunks = [], {}, [], []
    for name, wanted in (("out", stdout_tty), ("err", stderr_tty)):
        if wanted:
            master, slave = pty.openpty()
            fds[name] = slave
            sink = out_chunks if name == "out" else err_chunks
            readers.append((master, threading.Thread(target=drain, args=(master, sink))))
    out_file = None if stdout_tty else open(out_path, "wb")
    err_file = None if stderr_tty else tempfile.TemporaryFile()
    p = subprocess.Popen([binary] + args, cwd=cwd, env=env,
                         stdout=fds.get("out", out_file), stderr=fds.get("err", err_file))
    for fd in fds.values():
        os.close(fd)
    for _, t in readers:
        t.start()
    status = p.wait()
    for master, t in readers:
        t.join()
        os.close(master)
    if out_file:
        out_file.close()
    if err_file:
        err_file.seek(0)
        err_chunks.append(err_file.read())
    return status, b"".join(err_chunks)


def main():
    binary = os.path.abspath(sys.argv[1])
    failures = []
    with tempfile.TemporaryDirectory() as d:
        # 400 items in 399 dimensions, 40 steps: the first step of the phase
        # draws its frame itself, however fast it is.
        rows, s = ["400 12"], 11
        for i in range(400):
            vals = []
            for k in range(12):
                s = (s * 1103515245 + 12345) % 2147483648
                vals.append("%.6f" % ((i % 5) * (k % 3) + (s / 2147483648) * 2))
            rows.append("x%d %s" % (i, " ".join(vals)))
        with open(os.path.join(d, "rows.txt"), "w") as f:
            f.write("\n".join(rows) + "\n")
        args = ["-m1", "-a0.001", "-i40", "rows.txt"]

        status, err = run(binary, args, d, False, True, os.path.join(d, "tty.out"))
        text = err.decode()
        if status != 0:
            failures.append("status %d with standard error on a terminal" % status)
        if "\n" in text:
            failures.append("the display wrote a newline: %r" % text[:200])
        frames = text.split("\r")
        shown = [f for f in frames if f.strip()]
        step = r"phase 1: step \d+, total force \d\.\d{6}e[+-]\d\d"
        frame = re.compile(r"affimap: (correlations|exponent search|phase 1|%s): \d+\.\d s *$" % step)
        if not all(frame.match(f) for f in shown) or not any(re.match("affimap: " + step, f) for f in shown):
            failures.append("unexpected display frames: %r" % shown[:5])
        if not text.endswith("\r") or frames[-2].strip() != "" or len(frames[-2]) < len(shown[-1] if shown else ""):
            failures.append("the display was not cleared at the end: %r" % text[-120:])

        status, err = run(binary, args, d, False, False, os.path.join(d, "plain.out"))
        if status != 0 or err:
            failures.append("without a terminal: status %d, standard error %r" % (status, err[:200]))
        with open(os.path.join(d, "tty.out"), "rb") as a, open(os.path.join(d, "plain.out"), "rb") as b:
            if a.read() != b.read():
                failures.append("standard output differs with standard error on a terminal")

        status, err = run(binary, args, d, True, True, None)
        if status != 0 or err:
            failures.append("with standard output on a terminal too: status %d, display %r" % (status, err[:200]))

    for f in failures:
        print("FAILED:", f)
    if not failures:
        print("the progress display shows on a terminal only, and is cleared")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
