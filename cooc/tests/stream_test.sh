#!/bin/sh
# affimap-cooc reads its texts as a stream: an endless input ends at its
# first zero byte, or at a run of word bytes too long to be text, at once
# and with the line; running out of memory is a message with status 1; a
# closed standard input is a read error, never an empty text; standard
# output onto one of the inputs is refused:
# stream_test.sh AFFIMAP_COOC
set -u
cooc=$(realpath "$1")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# expect NAME STATUS STDERR-FILE: the last command's status and stderr.
expect() {
  if [ "$2" != "$want_status" ] || ! cmp -s "$3" "$tmp/want.err"; then
    echo "$1: status $2 (expected $want_status), stderr:"; cat "$3"; echo "expected:"; cat "$tmp/want.err"
    fail=1
  fi
}

want_status=1
printf 'affimap-cooc: (standard input):3: holds a zero byte: not a text file (expected plain text)\n' > "$tmp/want.err"
{ printf 'alpha beta\ngamma\n'; cat /dev/zero; } | timeout 20 "$cooc" > /dev/null 2> "$tmp/err"
expect "an endless stream of zero bytes" $? "$tmp/err"

printf 'affimap-cooc: (standard input):2: more than 1048576 bytes without a space, line end or punctuation: not plain text (expected words separated by spaces)\n' > "$tmp/want.err"
{ printf 'alpha beta\n'; tr '\0' 'a' < /dev/zero; } | timeout 20 "$cooc" > /dev/null 2> "$tmp/err"
expect "an endless word" $? "$tmp/err"
# A run of exactly the longest length is still a word.
{ printf 'alpha beta\n'; head -c 1048576 /dev/zero | tr '\0' 'a'; printf ' alpha\n'; } | "$cooc" > "$tmp/long.txt" 2> "$tmp/err"
[ $? -eq 0 ] && [ "$(head -n 1 "$tmp/long.txt")" = "3 3" ] || { echo "a word of 1048576 bytes: $(cat "$tmp/err")"; fail=1; }

# Under a limit of 300 MB of address space, about 40 million words of
# endless text need more memory than there is.
# (A sanitizer's runtime cannot start under such a limit: skipped there.)
if (ulimit -v 300000; "$cooc" --version > /dev/null 2>&1); then
  (ulimit -v 300000 && yes 'a b c d e f g h i j' | timeout 60 "$cooc" > /dev/null 2> "$tmp/err")
  status=$?
  if [ $status -ne 1 ] ||
     ! grep -Eqx 'affimap-cooc: \(standard input\):[0-9]+: out of memory for the words read so far \(count a shorter text\)' "$tmp/err"; then
    echo "out of memory: status $status, stderr:"; cat "$tmp/err"; fail=1
  fi
else
  echo "the out-of-memory check is skipped: the program cannot start under a memory limit here (sanitizer build?)"
fi

printf 'affimap-cooc: (standard input): cannot read: Bad file descriptor\n' > "$tmp/want.err"
"$cooc" <&- > /dev/null 2> "$tmp/err"
expect "closed standard input" $? "$tmp/err"
printf 'alpha beta\n' > "$tmp/t.txt"
"$cooc" --words=- "$tmp/t.txt" <&- > /dev/null 2> "$tmp/err"
expect "--words=- on a closed standard input" $? "$tmp/err"
"$cooc" --stopwords=- "$tmp/t.txt" <&- > /dev/null 2> "$tmp/err"
expect "--stopwords=- on a closed standard input" $? "$tmp/err"

# Standard output onto an input is refused before anything is read, and
# leaves the input as it was.
cd "$tmp" || exit 1
printf 'alpha beta\nalpha beta gamma\n' > text.txt
cp text.txt before.txt
printf 'affimap-cooc: standard output is FILE text.txt: writing it would replace that input (write the output to another file)\n' > want.err
"$cooc" text.txt >> text.txt 2> err
expect "standard output appended to the text" $? err
printf 'affimap-cooc: standard output is FILE (standard input): writing it would replace that input (write the output to another file)\n' > want.err
"$cooc" < text.txt >> text.txt 2> err
expect "standard output appended to the text read as standard input" $? err
printf 'alpha\nbeta\n' > words.txt
ln -s words.txt link.txt
printf 'affimap-cooc: standard output is --words link.txt: writing it would replace that input (write the output to another file)\n' > want.err
"$cooc" --words=link.txt text.txt >> words.txt 2> err
expect "standard output appended to the --words file through a link" $? err
cmp -s text.txt before.txt || { echo "a refused run changed its text"; fail=1; }
exit $fail
