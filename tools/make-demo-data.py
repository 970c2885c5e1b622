#!/usr/bin/env python3
"""Builds examples/gpl3-words.txt, the bundled square-mode example.

Source: the text of the GNU General Public License, version 3 (Free Software
Foundation, 29 June 2007), as shipped by Debian in
/usr/share/common-licenses/GPL-3.  Items are the most widespread content
words of the licence; the count of a pair is the number of paragraphs in
which both words occur, and the diagonal holds the number of paragraphs in
which the word occurs at all.

Usage: tools/make-demo-data.py [SOURCE [WORDS]] > examples/gpl3-words.txt
"""
import re
import sys
from collections import Counter

source = sys.argv[1] if len(sys.argv) > 1 else '/usr/share/common-licenses/GPL-3'
nwords = int(sys.argv[2]) if len(sys.argv) > 2 else 30

STOP = set('''a about above after all also an and any are as at be because been but by can
could do does each either for from has have if in into is it its may more must no not
of on or other otherwise so such than that the their them then there these this those
to under unless upon was were what when where whether which who will with without you your
we us our one two three four five six seven eight nine ten shall any only own same'''.split())

text = open(source, encoding='utf-8').read()
paragraphs = [p for p in re.split(r'\n\s*\n', text) if p.strip()]
bags = [set(w for w in re.findall(r'[a-z]+', p.lower()) if w not in STOP and len(w) > 2) for p in paragraphs]
spread = Counter(w for bag in bags for w in bag)
# Ties are broken alphabetically so that the file does not depend on hashing.
words = sorted(spread, key=lambda w: (-spread[w], w))[:nwords]

print(f'{len(words)} {len(words)}')
for a in words:
    row = [sum(1 for bag in bags if a in bag and b in bag) for b in words]
    print(a, ' '.join(map(str, row)))
