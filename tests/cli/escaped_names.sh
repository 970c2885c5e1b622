#!/bin/bash
# File names with control characters print escaped in the "File" and
# "Co-ordinates:" lines, so that a name cannot forge a line of the report,
# and so do names and values quoted in messages on standard error (a data
# file, a co-ordinates file, an option's value, an environment variable's
# value); other names print as given.  Each case: the name, then the name
# expected in the output.
# Usage: escaped_names.sh BINARY
set -u
bin=$(realpath "$1")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
data='4 3\na 1 2 3\nb 2 4 7\nc 3 1 2\nd 5 5 1\n'
coords='0 0\n1 0\n0 1\n1 1\n'
fail=0
# name (printf %b escapes)             | expected name in the output
cases=(
  'plain.txt'                           'plain.txt'
  'back\\slash.txt'                     'back\slash.txt'
  'two words.txt'                       'two words.txt'
  'caf\xc3\xa9.txt'                     $'caf\xc3\xa9.txt'
  'a\nFile forged.txt'                  'a\nFile forged.txt'
  'tab\there.txt'                       'tab\there.txt'
  'cr\r.txt'                            'cr\r.txt'
  'esc\x1b[31m.txt'                     'esc\x1b[31m.txt'
  'del\x7f.txt'                         'del\x7f.txt'
  'back\\slash\nline.txt'               'back\\slash\nline.txt'
)
for ((k = 0; k < ${#cases[@]}; k += 2)); do
  name=$(printf '%b.' "${cases[k]}"); name=${name%.}
  want=${cases[k + 1]}
  printf "$data" > "$name"
  printf "$coords" > "c-$name"
  "$bin" -m1 -b4 -i0 -d2 -c "c-$name" "$name" > out 2> err
  status=$?
  lines=$(wc -l < out)
  # A plain run of the same input prints 39 lines; a forged name would add some.
  if [ $status != 0 ] || [ -s err ] || [ "$lines" != 39 ] \
     || [ "$(sed -n 1p out)" != "File $want" ] || [ "$(sed -n 10p out)" != "Co-ordinates: c-$want" ]; then
    echo "FAILED for name '${cases[k]}' (status $status, $lines lines):"
    sed -n '1p;10p' out
    fail=1
  fi
  # The same name in messages on standard error, each a whole line.
  printf '0 0\n1 0\n0 0\n1 1\n' > "c-$name"
  checks=(
    "\"$bin\" -m1 -b4 -i0 -d2 -c \"c-\$name\" \"\$name\""
    "affimap: c-$want:3: items 0 and 2 (lines 1 and 3) start at the same position (expected a different point for each item)"
    "\"$bin\" -m1 \"missing-\$name\""
    "affimap: missing-$want: cannot open: No such file or directory
Cannot read data dimension"
    "AFFIMAP_KERNELS=\"\$name\" \"$bin\" -m1 \"\$name\""
    "affimap: AFFIMAP_KERNELS=$want: expected plain, sse2 or avx2 (or unset)"
    "AFFIMAP_THREADS=\"\$name\" \"$bin\" -m1 \"\$name\""
    "affimap: AFFIMAP_THREADS is \"$want\": the number of threads must be a whole number from 1 to 1024 (or unset, for one per core)"
    "\"$bin\" -m1 \"-d\$name\" \"\$name\""
    "affimap: option -d: '$want' is not a whole number
Try 'affimap --help' for more information."
    "\"$bin\" -m1 -i0 \"\$name\" \"\$name\" > /dev/null"
    "affimap: warning: the argument after the data file '$want' is ignored: '$want' (options come before the data file)"
  )
  for ((c = 0; c < ${#checks[@]}; c += 2)); do
    name="$name" bash -c "${checks[c]}" > /dev/null 2> err
    if [ "$(cat err)" != "${checks[c + 1]}" ]; then
      echo "FAILED on standard error for name '${cases[k]}': ${checks[c]}"
      head -3 err
      fail=1
    fi
  done
  rm -f "$name" "c-$name"
done
[ $fail = 0 ] && echo "all $((${#cases[@]} / 2)) names printed as expected, on standard output and error"
exit $fail
