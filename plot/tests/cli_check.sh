#!/bin/bash
# affimap-plot around its output: --version and --help into a full device or
# a closed standard output fail with the reason; -o - is standard output and
# creates no file; -o over a file that may not be written leaves it alone;
# a run read from standard input is titled "standard input"; an output,
# standard output included, that is one of the inputs is refused.
# Usage: cli_check.sh AFFIMAP AFFIMAP-PLOT
set -u
bin=$(realpath "$1")
plot=$(realpath "$2")
dir=$(mktemp -d)
trap 'chmod -R u+w "$dir"; rm -rf "$dir"' EXIT
cd "$dir"
fail=0
printf '4 3\na 1 2 3\nb 2 4 7\nc 3 1 2\nd 5 5 1\n' > data.txt
"$bin" -m1 -b4 -i20 -d2 data.txt > run.txt
# name | command | expected status | expected stderr
while IFS='|' read -r name cmd status err; do
  [ -z "$name" ] && continue
  bash -c "$cmd" > out 2> got.err
  got=$?
  if [ "$got" != "$status" ] || [ "$(cat got.err)" != "$err" ]; then
    echo "FAILED: $name (status $got, expected $status): $(head -2 got.err)"
    fail=1
  fi
done <<EOF2
version into a full device|"$plot" --version > /dev/full|1|affimap-plot: cannot write standard output: No space left on device
help into a full device|"$plot" --help > /dev/full|1|affimap-plot: cannot write standard output: No space left on device
version into a closed output|"$plot" --version >&-|1|affimap-plot: cannot write standard output: Bad file descriptor
help into a closed output|"$plot" -h >&-|1|affimap-plot: cannot write standard output: Bad file descriptor
map into a full device|"$plot" run.txt data.txt > /dev/full|1|affimap-plot: cannot write standard output: No space left on device
standard output appended to RESULT|"$plot" run.txt data.txt >> run.txt|1|affimap-plot: standard output is RESULT run.txt: writing it would replace that input (write the output to another file)
standard output appended to RESULT read as standard input|"$plot" - data.txt < run.txt >> run.txt|1|affimap-plot: standard output is RESULT (standard input): writing it would replace that input (write the output to another file)
-o a hard link of DATAFILE|ln -f data.txt hard.txt && "$plot" -o hard.txt run.txt data.txt|1|affimap-plot: -o hard.txt is DATAFILE data.txt: writing it would replace that input (write the output to another file)
EOF2
# An output refused as one of the inputs left that input as it was.
if ! grep -q '^File data.txt$' run.txt || ! cmp -s data.txt hard.txt; then
  echo "FAILED: a refused output changed an input"
  fail=1
fi
# -o - writes standard output, as no -o does, and no file named -.
"$plot" -o - run.txt data.txt > dash.svg && "$plot" run.txt data.txt > plain.svg
if [ -e ./- ] || ! cmp -s dash.svg plain.svg; then
  echo "FAILED: -o - created a file or wrote something else"
  fail=1
fi
# Standard input is named as such in the title.
"$plot" - data.txt < run.txt > stdin.svg
if ! grep -q '<title>affimap: data.txt</title>' plain.svg || grep -q 'affimap: -<' stdin.svg; then
  echo "FAILED: titles: $(grep -o '<title>[^<]*</title>' plain.svg stdin.svg | head -2)"
  fail=1
fi
cat run.txt | sed 's/^File data.txt$/File -/' > run-stdin.txt
"$plot" run-stdin.txt data.txt > dash-title.svg
if ! grep -q '<title>affimap: standard input</title>' dash-title.svg; then
  echo "FAILED: a run of standard input is not titled \"standard input\": $(grep -o '<title>[^<]*</title>' dash-title.svg | head -1)"
  fail=1
fi
# A read-only file owned by someone else, in a directory the user may
# write, is not replaced (the rename would need the directory's permission
# only).  Root may write any file, so as root the check runs as nobody.
mkdir shared
cp run.txt data.txt shared/
echo keep > shared/locked.svg
chmod 444 shared/locked.svg
as_user=()
if [ "$(id -u)" = 0 ]; then
  chmod 777 shared
  chmod o+x "$dir"
  if command -v setpriv > /dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    chown 0:0 shared/locked.svg
  fi
fi
if [ "$(id -u)" != 0 ] || [ ${#as_user[@]} -gt 0 ]; then
  (cd shared && "${as_user[@]}" "$plot" -o locked.svg run.txt data.txt) 2> got.err
  got=$?
  if [ $got != 1 ] || [ "$(cat shared/locked.svg)" != keep ] \
     || [ "$(cat got.err)" != "affimap-plot: cannot write locked.svg: Permission denied" ]; then
    echo "FAILED: -o over a read-only file: status $got, $(cat got.err)"
    fail=1
  fi
else
  echo "(read-only target: skipped, as root without setpriv)"
fi
[ $fail = 0 ] && echo "write errors, -o - and titles as expected"
exit $fail
