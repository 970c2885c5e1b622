#!/usr/bin/env python3
"""Straightforward reference of affimap, for cross-checking the C++ program.

Written independently of the C++ sources as a literal transcription of the
program's documented arithmetic: Python floats are IEEE doubles, math.log,
math.exp, math.pow and math.sqrt come from the same libm, and srandom/random
are taken from libc itself, so every printed byte must agree.  Slow (the
exponent search visits every ordered triple) and meant for small inputs
only; inputs that give NaN are out of scope.

Usage: affimap_ref.py [options as affimap] DATAFILE
"""
import ctypes
import math
import os
import sys

EPS = 2.220446049250313e-16
out = []


def p(s):
    out.append(s)


def atof_token(t):
    # Enough of atof for the plain decimal tokens the cross-check uses.
    import re
    m = re.match(r'[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?', t)
    return float(m.group(0)) if m else 0.0


def read_rows(path, rows, cols, labelled):
    with open(path) as f:
        lines = f.read().split('\n')
    if labelled:
        lines = lines[1:]
    vals = []
    for i in range(rows):
        toks = lines[i].replace('\t', ' ').split(' ')
        toks = [t for t in toks if t]
        if labelled:
            toks = toks[1:]
        vals.extend(atof_token(t) for t in toks[:cols])
    return vals


def mag(v):
    s = 0.0
    for x in v:
        s = x * x + s
    return math.sqrt(s)


def normalise(co, D, N, dim):
    s = 0.0
    for i in range(N - 1):
        for j in range(i + 1, N):
            s = D[i * N + j] + s
    m = s / float(N * (N - 1) // 2)
    for k in range(N * dim):
        co[k] = co[k] / m
    for i in range(N - 1):
        for j in range(i + 1, N):
            v = D[i * N + j] / m
            D[i * N + j] = v
            D[j * N + i] = v


def corr(x, y, n):
    sx = sxx = sy = syy = 0.0
    for k in range(n):
        sx = x[k] + sx
        sxx = x[k] * x[k] + sxx
        sy = y[k] + sy
        syy = y[k] * y[k] + syy
    mx = sx / n
    my = sy / n
    vx = sxx / n - mx * mx
    vy = syy / n - my * my
    sxy = 0.0
    for k in range(n):
        sxy = (y[k] - my) * (x[k] - mx) + sxy
    return sxy / (math.sqrt(vx * vy) * n)


def sgt(r, n):
    rows = len(r)

    def row(c):
        j = 0
        while j < rows and r[j] < c:
            j += 1
        return j if j < rows and r[j] == c else -1
    bigN = sum(r[j] * n[j] for j in range(rows))
    j1 = row(1)
    PZero = float(n[j1]) / float(bigN) if j1 >= 0 else 0.0
    log_r = []
    log_Z = []
    for j in range(rows):
        i = r[j - 1] if j > 0 else 0
        k = r[j + 1] if j < rows - 1 else 2 * r[j] - i
        Z = float(2 * n[j]) / (float(k) - float(i))
        log_r.append(math.log(r[j]))
        log_Z.append(math.log(Z))
    sx = 0.0
    sy = 0.0
    for j in range(rows):
        sx = sx + log_r[j]
        sy = sy + log_Z[j]
    xm = sx / rows
    ym = sy / rows
    sxy = 0.0
    sxx = 0.0
    for j in range(rows):
        sxy = sxy + (log_r[j] - xm) * (log_Z[j] - ym)
        sxx = sxx + (log_r[j] - xm) ** 2
    slope = sxy / sxx
    intercept = ym - slope * xm

    def smoothed(c):
        return math.exp(math.log(c) * slope + intercept)
    rStar = []
    switched = False
    for j in range(rows):
        y = (float(r[j] + 1) * smoothed(r[j] + 1)) / smoothed(r[j])
        if row(r[j] + 1) < 0:
            switched = True
        if not switched:
            nn = n[row(r[j] + 1)]
            x = float((r[j] + 1) * nn) / float(n[j])
            rp1 = float(r[j]) + 1.0
            v = ((rp1 * rp1 * nn) / (float(n[j]) * float(n[j]))) * (nn / float(n[j]) + 1)
            if abs(x - y) <= 1.96 * math.sqrt(v):
                switched = True
            else:
                rStar.append(x)
        if switched:
            rStar.append(y)
    bigNprime = 0.0
    for j in range(rows):
        bigNprime = bigNprime + n[j] * rStar[j]
    probs = [((1 - PZero) * rStar[j]) / bigNprime for j in range(rows)]
    return PZero, probs


def smoothrow(vals):
    ints = [int(v) for v in vals]
    hist = {}
    for c in ints:
        hist[c] = hist.get(c, 0) + 1
    r = sorted(c for c in hist if c >= 1)
    n = [hist[c] for c in r]
    PZero, probs = sgt(r, n)
    h0 = hist.get(0, 0)
    p('GT: P0\t%.4g, %d\n' % (PZero, h0))
    res = []
    for v, c in zip(vals, ints):
        res.append(PZero / float(h0) if v < EPS else probs[r.index(c)])
    return res


def holds(A, B, C, q):
    return math.pow(1.0 / B, q) + math.pow(1.0 / C, q) > math.pow(1.0 / A, q)


def setexponent(M, N, skip=frozenset()):
    p_ = -1.0
    tri = None
    for i in range(N):
        for j in range(N):
            if j == i:
                continue
            for k in range(N):
                if k == i or k == j:
                    continue
                if skip and (i * N + j in skip or i * N + k in skip or j * N + k in skip):
                    continue
                A, B, C = M[j * N + k], M[i * N + k], M[i * N + j]
                if A == B or A == C or B == C:
                    continue
                cand = (j, k, i)
                if A >= B and C >= B:
                    A, B = B, A
                    cand = (i, k, j)
                elif A >= C and B >= C:
                    A, C = C, A
                    cand = (k, j, i)
                if p_ < 0:
                    p_ = 1.0
                    if holds(A, B, C, 1.0):
                        while not (math.pow(1.0 / A, p_) > math.pow(1.0 / B, p_) + math.pow(1.0 / C, p_)):
                            p_ = p_ + p_
                if holds(A, B, C, p_):
                    continue
                tri = cand
                lo = p_
                while True:
                    lo = lo / 2
                    if holds(A, B, C, lo):
                        break
                while True:
                    mid = (p_ + lo) / 2
                    if math.pow(1.0 / A, mid) > math.pow(1.0 / B, mid) + math.pow(1.0 / C, mid):
                        p_ = mid
                    else:
                        lo = mid
                    if p_ - lo < 0.0001:
                        break
    return 1.0 / p_, tri


class It:
    alpha = 0.0
    howmany = 0
    its = 0
    force = -1.0
    fault = None


def iterate_init(N, raw, dropzeros, skip=frozenset()):
    It.alpha = -1.0
    It.howmany = N * (N - 1) // 2
    for i in range(N - 1):
        for j in range(i + 1, N):
            if (dropzeros and raw[i * N + j] == 0.0) or i * N + j in skip:
                It.howmany -= 1
    It.its = 0


def safe_log(x):
    # libm's log: 0 gives -inf (Python's math.log raises).
    return -math.inf if x == 0.0 else math.log(x)


def safe_exp(x):
    try:
        return math.exp(x)
    except OverflowError:
        return math.inf


def fault(name, v):
    It.fault = (name, v)
    return -1


def iterate(W, dropzeros, bbb, alphafactor, momentum, logaffsum, take_climbs=False):
    """One step: 1 moved, 0 refused, -1 when a sum, the intercept, the total
    force or the step size is not a finite number (It.fault names it)."""
    N, dim, co, D, F, L, P, raw = W['N'], W['dim'], W['co'], W['D'], W['F'], W['L'], W['P'], W['raw']
    cen = []
    for k in range(dim):
        s = 0.0
        for i in range(N):
            s = co[i * dim + k] + s
        cen.append(s / float(N))
    if any(abs(c) > 1024.0 for c in cen):
        W['recentred'] = W.get('recentred', 0) + 1
        for i in range(N):
            for k in range(dim):
                co[i * dim + k] = co[i * dim + k] - cen[k]
    for i in range(N - 1):
        for j in range(i + 1, N):
            d = mag([co[i * dim + k] - co[j * dim + k] for k in range(dim)])
            D[i * N + j] = d
            D[j * N + i] = d
    s = 0.0
    for i in range(N - 1):
        for j in range(i + 1, N):
            s = D[i * N + j] + s
    if not math.isfinite(s) or s == 0.0:
        return fault('sum of distances', s)
    normalise(co, D, N, dim)
    skip = W['skip']
    pairs = [(i, j) for i in range(N - 1) for j in range(i + 1, N)
             if (not dropzeros or raw[i * N + j] != 0.0) and i * N + j not in skip]
    nfit = 0
    lsd = sd = sq = 0.0
    for i, j in pairs:
        d = D[i * N + j]
        nfit += 1
        lsd = safe_log(d) + lsd
        sd = d + sd
        sq = d * d + sq
    mean = sd / nfit
    spread = sq / nfit - mean * mean
    if not math.isfinite(lsd):
        return fault('sum of log distances', lsd)
    if not math.isfinite(spread):
        return fault('variance of distances', spread)
    for k in range(N * dim):
        L[k] = F[k]
        F[k] = 0.0
    aaa = (bbb * lsd + logaffsum) / It.howmany
    W['aaa'] = aaa
    if not math.isfinite(aaa):
        return fault('intercept aaa', aaa)
    for i, j in pairs:
        cv = [co[i * dim + k] - co[j * dim + k] for k in range(dim)]
        t = safe_exp((aaa - P[i * N + j]) / bbb)
        g = t - D[i * N + j]
        for k in range(dim):
            F[i * dim + k] = cv[k] * g + F[i * dim + k]
            F[j * dim + k] = F[j * dim + k] - g * cv[k]
    prev = It.force
    It.force = 0.0
    for i in range(N):
        It.force = mag(F[i * dim:(i + 1) * dim]) + It.force
    if not math.isfinite(It.force):
        return fault('total force', It.force)
    if It.alpha < 0:
        if It.force == 0.0:
            p('Total force is zero: the layout already fits; phase ends\n')
            return 0
        It.alpha = (alphafactor * sd) / ((N - 1) * It.force)
        if not math.isfinite(It.alpha):
            return fault('step size', It.alpha)
        p('logsumdist %f: sumdist %f: force %f: alpha %f\n' % (lsd, sd, It.force, It.alpha))
        prev = 1.0 + It.force
    if It.force > prev and prev >= 0 and not take_climbs:
        p('Force climbing %f\n' % It.force)
        return 0
    for k in range(N * dim):
        co[k] = (L[k] * momentum + F[k] * (1.0 - momentum)) * It.alpha + co[k]
    It.its += 1
    p('I%5d: %f %f %e %e \n' % (It.its, lsd, spread, It.force, aaa))
    return 1


def g4(v):
    # printf's %.4g, whose NaN carries its sign.
    if math.isnan(v):
        return '-nan' if math.copysign(1.0, v) < 0 else 'nan'
    return '%.4g' % v


# A phase that takes climbing steps has run away when its total force has
# stayed above RUNAWAY_FACTOR times the phase's lowest for RUNAWAY_STEPS
# moving steps in a row; it then goes back to the layout of the lowest.
RUNAWAY_FACTOR = 4.0
RUNAWAY_STEPS = 10
# The warning after a phase that a climb ended within EARLY_MOVES moving
# steps, in a fit whose correlation is short of -NO_FIT (+NO_FIT when the
# exponent is negative).
EARLY_MOVES = 20
NO_FIT = 0.3


def go_back(W, waypoint):
    """The layout a step started from, its intercept, and its distances;
    the forces of the steps after it are dropped."""
    layout, aaa = waypoint[0], waypoint[1]
    W['co'][:] = layout
    W['aaa'] = aaa
    N, dim, co, D = W['N'], W['dim'], W['co'], W['D']
    for i in range(N - 1):
        for j in range(i + 1, N):
            d = mag([co[i * dim + k] - co[j * dim + k] for k in range(dim)])
            D[i * N + j] = D[j * N + i] = d
    normalise(co, D, N, dim)
    W['F'][:] = [0.0] * len(W['F'])
    W['L'][:] = [0.0] * len(W['L'])


def phase(W, s, number, dropzeros, bbb, las):
    forces = []
    go_on = s['climbs'] == 'continue'
    last = lowest = None  # (layout, aaa, force, step) of a moving step
    above = 0
    moves = 0
    climbed = False
    c = 0
    while c < s['iterations']:
        c += 1
        before = list(W['co'])
        before_aaa = W['aaa']
        r = iterate(W, dropzeros, bbb, s['alphafactor'], s['momentum'], las, go_on)
        if r < 0:
            if not go_on:
                sys.stderr.write('phase %d, step %d: the %s is not finite\n' % (number, c, It.fault[0]))
                return False
            # Back to the layout that the last moving step started from.
            wp = last if last is not None else (before, before_aaa, 0.0, c)
            go_back(W, wp)
            p('Step %d not finite (the %s is %s): the phase ends at the layout that step %d started from\n'
              % (c, It.fault[0], g4(It.fault[1]), wp[3]))
            break
        if r == 0:
            climbed = It.force > 0.0
            break
        moves += 1
        if go_on:
            last = (before, W['aaa'], It.force, c)
            if lowest is None or It.force < lowest[2]:
                lowest = last
            above = above + 1 if It.force > RUNAWAY_FACTOR * lowest[2] else 0
            if above >= RUNAWAY_STEPS:
                p('Force ran away %f: above %s times the phase\'s lowest for %d steps; the phase ends at the layout '
                  'that step %d started from (force %f)\n' % (It.force, g4(RUNAWAY_FACTOR), RUNAWAY_STEPS,
                                                              lowest[3], lowest[2]))
                go_back(W, lowest)
                break
        forces.append(It.force)
        w = s['window']
        if s['settle'] > 0 and len(forces) > w:
            then = forces[-1 - w]
            change = abs(then - It.force) if go_on else then - It.force
            if not (change < s['settle'] * then):
                continue
            p('Force settled %f: %s by less than %.4g (relative) over the last %d steps\n'
              % (It.force, 'changed' if go_on else 'fell', s['settle'], w))
            break
    W['ends'].append((number, moves, climbed))
    if os.environ.get('AFFIMAP_REF_RECENTRED'):
        sys.stderr.write('recentred %d\n' % W.get('recentred', 0))
    return True


def dump(M, N):
    for i in range(N):
        p(''.join('%7.3f ' % M[i * N + j] for j in range(N)) + '\n')


def main(argv):
    s = dict(alphafactor=0.1, bbb=-1.0, momentum=0.0, iterations=50000, seed=0, mode=0, reiterate=False,
             coordfile=None, dim=0, settle=0.0, window=100, climbs='end', implied=False, leaveout=False)
    pos = 0
    while pos < len(argv) and argv[pos].startswith('-'):
        a = argv[pos]
        c, v = a[1], a[2:]
        if a == '--zeros=leave-out':
            s['leaveout'] = True
        elif a.startswith('--settle='):
            rel, _, win = a[9:].partition(',')
            s['settle'] = float(rel)
            s['window'] = int(win) if win else 100
        elif a.startswith('--climbs='):
            s['climbs'] = a[9:]
        elif c == 'a': s['alphafactor'] = float(v)
        elif c == 'b': s['bbb'] = float(v)
        elif c == 'c':
            pos += 1
            s['coordfile'] = argv[pos]
        elif c == 'd': s['dim'] = int(v)
        elif c == 'g': s['reiterate'] = True
        elif c == 'i': s['iterations'] = int(v)
        elif c == 'm': s['mode'] = int(v)
        elif c == 'r': s['seed'] = int(v)
        elif c == 's': s['momentum'] = float(v)
        pos += 1
    path = argv[pos]
    if s['climbs'] == 'continue' and s['settle'] == 0:
        s['settle'], s['window'], s['implied'] = 1e-4, 100, True
    with open(path) as f:
        N, items = [int(t) for t in f.readline().split()[:2]]
    dim = s['dim'] or N - 1
    raw = read_rows(path, N, items, True)
    p('File %s\n' % path)
    if s['mode'] == 1:
        p('Mode is correlation\n')
    else:
        p('Mode is square\n')
        for i in range(N - 1):
            for j in range(i + 1, N):
                raw[j * N + i] = raw[i * N + j]
    p('Data size is %d\nData items is %d\nRandom seed: %d\nIterations: %d\nMomentum: %f\nDimension: %d\n'
      'Alphafactor: %f\n' % (N, items, s['seed'], s['iterations'], s['momentum'], dim, s['alphafactor']))
    if s['climbs'] == 'continue':
        p('Climbs: continue; settle: %.4g over %d steps%s\n'
          % (s['settle'], s['window'], ' (the default with --climbs=continue)' if s['implied'] else ''))
    if s['coordfile']:
        p('Co-ordinates: %s\n' % s['coordfile'])
    if s['coordfile']:
        co = read_rows(s['coordfile'], N, dim, False)
    else:
        libc = ctypes.CDLL('libc.so.6')
        libc.random.restype = ctypes.c_long
        libc.srandom(ctypes.c_uint(s['seed'] & 0xffffffff))
        co = [libc.random() / 2147483647.0 for _ in range(N * dim)]
    D = [0.0] * (N * N)
    for i in range(N - 1):
        for j in range(i + 1, N):
            d = mag([co[i * dim + k] - co[j * dim + k] for k in range(dim)])
            D[i * N + j] = D[j * N + i] = d
    normalise(co, D, N, dim)
    pp = [0.0] * (N * N)
    if s['mode'] == 1:
        for i in range(N):
            pp[i * N + i] = 1.0
        for i in range(N - 1):
            for j in range(i + 1, N):
                r = corr(raw[i * items:(i + 1) * items], raw[j * items:(j + 1) * items], items)
                pp[i * N + j] = pp[j * N + i] = r
    else:
        for i in range(N):
            vals = [raw[i * N + j] for j in range(N) if j != i]
            res = smoothrow(vals)
            cols = [j for j in range(N) if j != i]
            for k, j in enumerate(cols):
                pp[i * N + j] = res[k]
    p('Raw affinities\n')
    dump(pp, N)
    if s['mode'] == 1:
        for k in range(N * N):
            t = 1 + pp[k]
            pp[k] = t * t
    else:
        f = float(N - 1) / 2
        for i in range(N - 1):
            for j in range(i + 1, N):
                x = (pp[i * N + j] + pp[j * N + i]) * f
                pp[i * N + j] = pp[j * N + i] = x
    p('Processed affinities\n')
    dump(pp, N)
    # Square mode: pairs of affinity 0 end the run before the exponent, or
    # with --zeros=leave-out are left out of the search, the fit and the
    # correlation (both triangles' indices in skip).
    skip = set()
    if s['mode'] == 2:
        for i in range(N - 1):
            for j in range(i + 1, N):
                if pp[i * N + j] < EPS:
                    if not s['leaveout']:
                        p('Zero in affinity matrix\n')
                        return 1
                    skip.update((i * N + j, j * N + i))
    bbb = s['bbb']
    if bbb < 0:
        bbb, tri = setexponent(pp, N, skip) if N >= 3 else (-1.0, None)
        tri = tri or (0, 0, 0)
        p('Scaling triangularisation bbb: %f (%d) (%d,%d)\n' % (bbb, tri[0], tri[1], tri[2]))
    else:
        bbb = 4.0
        p('Scaling: %f\n' % bbb)
    P = [0.0] * (N * N)
    las = 0.0
    for i in range(N - 1):
        for j in range(i + 1, N):
            v = pp[i * N + j]
            if i * N + j in skip:
                P[i * N + j] = P[j * N + i] = -math.inf
                continue
            if v < EPS:
                p('Zero in affinity matrix\n')
                return 1
            P[i * N + j] = P[j * N + i] = math.log(v)
            las = math.log(v) + las
    p('log-affinity sum: %f\n' % las)
    W = dict(N=N, dim=dim, co=co, D=D, F=[0.0] * (N * dim), L=[0.0] * (N * dim), P=P, raw=raw, aaa=0.0, ends=[],
             skip=skip)
    iterate_init(N, raw, 0, skip)
    if not phase(W, s, 1, 0, bbb, las):
        return 1
    if s['reiterate']:
        p('Reiterating from a good starting position\n')
        iterate_init(N, raw, 1, skip)
        las = 0.0
        for i in range(N - 1):
            for j in range(i + 1, N):
                if not raw[i * N + j] < EPS and i * N + j not in skip:
                    las = P[i * N + j] + las
        p('log-affinity sum: %f\n' % las)
        if not phase(W, s, 2, 1, bbb, las):
            return 1
    la, ld = [], []
    maxd, mi = 0.0, (0, 0)
    mind, mn = 10000.0, (0, 0)
    for i in range(N - 1):
        for j in range(i + 1, N):
            d = D[i * N + j]
            if i * N + j not in skip:
                la.append(P[i * N + j])
                ld.append(math.log(d))
            if d > maxd:
                maxd, mi = d, (i, j)
            if d < mind:
                mind, mn = d, (i, j)
            p('L: %f,%f,\n' % (math.log(d), P[i * N + j]))
    aaa = W['aaa']
    r = corr(la, ld, len(la))
    p('aaa: %f (%f), bbb: %f, correlation %f\n' % (aaa, math.exp(aaa), bbb, r))
    p('maxd %f: (%i,%i)\nmind %f: (%i,%i)\n' % (maxd, mi[0], mi[1], mind, mn[0], mn[1]))
    normalise(co, D, N, dim)
    for k in range(dim):
        m = 0.0
        for i in range(N):
            m = co[i * dim + k] + m
        m = m / N
        for i in range(N):
            co[i * dim + k] = co[i * dim + k] - m
    for i in range(N):
        p('C %2d:' % i + ''.join('%f ' % co[i * dim + k] for k in range(dim)) + '\n')
    for i in range(N):
        p('D %2d:' % i + ''.join('%1.3f ' % D[i * N + j] for j in range(N)) + '\n')
    for number, moves, climbed in W['ends']:
        if climbed and moves <= EARLY_MOVES and (r if bbb < 0 else -r) < NO_FIT:
            sys.stderr.write('affimap: warning: phase %d ended after %d step%s, at the first climb of the total force, '
                             'and the fit\'s correlation, %.3f, shows next to no fit: the layout has not untangled (try '
                             '--climbs=continue, or a higher -d and a 2-D fit started from its drawing)\n'
                             % (number, moves, '' if moves == 1 else 's', r))
            break
    return 0


if __name__ == '__main__':
    status = main(sys.argv[1:])
    sys.stdout.write(''.join(out))
    sys.exit(status)
