#!/bin/sh
# Usage: layout_check.sh SOURCE_DIR
# Every file in src/ is named in the README's "Source layout" table, and
# every file the table names is in src/.
set -u
root=$1
table=$(awk '/^## Source layout/ { on = 1; next } /^## / { on = 0 } on && /^\| `/' "$root/README.md")
fail=0
for f in "$root"/src/*; do
  name=$(basename "$f")
  if ! printf '%s\n' "$table" | grep -q "\`$name\`"; then
    echo "README.md, Source layout: src/$name is not in the table"
    fail=1
  fi
done
for name in $(printf '%s\n' "$table" | cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`'); do
  if [ ! -e "$root/src/$name" ]; then
    echo "README.md, Source layout: the table names $name, which is not in src/"
    fail=1
  fi
done
exit $fail
