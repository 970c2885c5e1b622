#!/bin/sh
# Usage: layout_check.sh SOURCE_DIR
# Every file in src/ and cli/ is named in the README's "Source layout"
# tables, and every file the tables name is in one of them.
set -u
root=$1
table=$(awk '/^## Source layout/ { on = 1; next } /^## / { on = 0 } on && /^\| `/' "$root/README.md")
fail=0
for f in "$root"/src/* "$root"/cli/*; do
  name=$(basename "$f")
  dir=$(basename "$(dirname "$f")")
  if ! printf '%s\n' "$table" | grep -q "\`$name\`"; then
    echo "README.md, Source layout: $dir/$name is not in the table"
    fail=1
  fi
done
for name in $(printf '%s\n' "$table" | cut -d'|' -f2 | grep -o '`[^`]*`' | tr -d '`'); do
  if [ ! -e "$root/src/$name" ] && [ ! -e "$root/cli/$name" ]; then
    echo "README.md, Source layout: the table names $name, which is in neither src/ nor cli/"
    fail=1
  fi
done
exit $fail
