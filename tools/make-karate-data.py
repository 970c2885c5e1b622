#!/usr/bin/env python3
"""Builds examples/karate-affinities.txt, the bundled affinity-mode (-m3) example.

Source: W. W. Zachary, "An information flow model for conflict and fission in
small groups", Journal of Anthropological Research 33 (1977) 452-473: the
friendships outside the club among the 34 members of a university karate
club, which later split in two.  The 78 edges are listed below, members
numbered from 1 as in the paper.

The affinity of two members is 1 / (the number of friendship steps between
them): 1 for friends, 1/2 for friends of friends, and so on.  Every pair is
connected, so every affinity is positive, and the matrix is symmetric with
the diagonal (a member's affinity with itself, ignored by affimap) at 1.
Labels name the member and the side each one joined after the split:
H for the instructor's ("Mr. Hi", member 1), O for the officer's (member 34).

Usage: tools/make-karate-data.py > examples/karate-affinities.txt
"""
from collections import deque

EDGES = '''
1-2 1-3 1-4 1-5 1-6 1-7 1-8 1-9 1-11 1-12 1-13 1-14 1-18 1-20 1-22 1-32
2-3 2-4 2-8 2-14 2-18 2-20 2-22 2-31
3-4 3-8 3-9 3-10 3-14 3-28 3-29 3-33
4-8 4-13 4-14 5-7 5-11 6-7 6-11 6-17 7-17
9-31 9-33 9-34 10-34 14-34 15-33 15-34 16-33 16-34 19-33 19-34 20-34
21-33 21-34 23-33 23-34 24-26 24-28 24-30 24-33 24-34
25-26 25-28 25-32 26-32 27-30 27-34 28-34 29-32 29-34
30-33 30-34 31-33 31-34 32-33 32-34 33-34
'''
INSTRUCTOR_SIDE = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 17, 18, 20, 22}
N = 34

edges = [tuple(int(v) for v in e.split('-')) for e in EDGES.split()]
assert len(edges) == 78
friends = {v: set() for v in range(1, N + 1)}
for a, b in edges:
    friends[a].add(b)
    friends[b].add(a)


def steps_from(start):
    dist = {start: 0}
    todo = deque([start])
    while todo:
        v = todo.popleft()
        for w in sorted(friends[v]):
            if w not in dist:
                dist[w] = dist[v] + 1
                todo.append(w)
    return dist


print(N, N)
for a in range(1, N + 1):
    dist = steps_from(a)
    assert len(dist) == N, 'the network is connected'
    label = ('H' if a in INSTRUCTOR_SIDE else 'O') + str(a)
    row = ['1' if b == a else repr(1.0 / dist[b]) for b in range(1, N + 1)]
    print(label, ' '.join(row))
