#!/usr/bin/env bash
# Times the stock programs on large inputs. Not part of the test run.
#
#   bench/stock_bench.sh [build-dir]     (default: build, made by the README's build)
#
# Makes a 1,000,000-record Productos.dat, then runs each figure and its
# reference one after the other, seven times, and prints the medians and the
# ratio of each figure to its reference:
#   - stockdb option 5 (listing), wall and CPU time, against cat writing the
#     same text: both to a file, and both to /dev/null;
#   - stockdb option 6 (copy and its listing) against cp of the data file
#     plus cat of the listing;
#   - stockinit fed 100,000 products through a pipe, against the listing of
#     1,000,000 records to a file;
#   - stockdb option 1 fed 100,000 additions through a pipe, against
#     stockinit fed as many products;
#   - intlist fed 200,000 inserts at the end of its list;
# with the peak memory (maximum resident set) of every program; where
# strace is installed, stockinit's count of read, write and lseek calls;
# and last, bench/peak_memory.py's peaks (stockinit making the million
# records among them), which .ci/run bounds.
#
# Each program is started directly, its input and output redirected, with no
# shell around it; its CPU time is what the kernel counted for it, to the
# microsecond (user and system together).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=7

products() {  # number, description, stock of $1 products, then the closing 0
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%d producto%d %d\n", i, i, i % 7; print 0 }'
}

# measure NAME INPUT OUTPUT PROGRAM [ARGUMENT...]: runs the program once with
# standard input from INPUT and standard output to OUTPUT, and appends its
# wall time and CPU time in seconds to $work/NAME.runs; then runs it once
# more under /usr/bin/time for its peak memory in KiB ($work/NAME.peak). The
# disk is synced first, untimed: a program that syncs its own file must not
# wait for what the command before it left to write. With $fresh set, that
# file is removed before each of the two runs, so both start from none.
fresh=
measure() {
  local name=$1 input=$2 output=$3
  shift 3
  if [ -n "$fresh" ]; then rm -f "$fresh"; fi
  sync
  python3 - "$input" "$output" "$@" >>"$work/$name.runs" <<'PY'
import os, sys, time
source, target, argv = sys.argv[1], sys.argv[2], sys.argv[3:]
# posix_spawn, not fork: the child shares no pages to copy, so nothing of
# this script is counted in its time.
redirect = [(os.POSIX_SPAWN_OPEN, 0, source, os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, target, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)]
start = time.monotonic()
pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=redirect)
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
if status != 0:
    sys.exit("failed: %s" % " ".join(argv))
print("%.4f %.4f" % (wall, usage.ru_utime + usage.ru_stime))
PY
  if [ -n "$fresh" ]; then rm -f "$fresh"; fi
  sync
  /usr/bin/time -f '%M' -a -o "$work/$name.peak" "$@" <"$input" >"$output"
}

# median NAME COLUMN: the median of column 1 (wall) or 2 (CPU) of NAME.runs.
median() {
  awk -v c="$2" '{ print $c }' "$work/$1.runs" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
peak() { sort -n "$work/$1.peak" | tail -n 1; }
sum() { echo "$1 + $2" | bc -l; }
ratio() { echo "scale=2; $1 / $2" | bc -l | sed 's/^\./0./'; }

products 1000000 | "$build/stockinit/stockinit" >/dev/null
ls -l Productos.dat | awk '{ printf "Productos.dat: %d bytes (%d records)\n", $5, $5 / 40 }'
echo 5 >five
echo 6 >six
"$build/stockdb/stockdb" <five >listing.txt
# stockinit replaces Productos.dat: it runs in a folder of its own, so that
# the listings keep the big file.
mkdir init
products 100000 >init/products.txt
awk 'BEGIN { for (i = 1; i <= 200000; i++) print 2, i; print 6 }' >ints.txt
# stockdb's option 1, fed 100,000 additions at once, into a file of its own
# made anew (untimed) before each run.
mkdir add
awk 'BEGIN { print 1; for (i = 1; i <= 100000; i++) print i, "p", 1; print 0 }' >add/additions.txt
cat=$(command -v cat)
cp=$(command -v cp)

# Each figure right next to its reference, so that both see the same machine.
for _ in $(seq "$runs"); do
  measure list_file five out5.txt "$build/stockdb/stockdb"
  measure cat_file /dev/null cat.txt "$cat" listing.txt
  measure list_null five /dev/null "$build/stockdb/stockdb"
  measure cat_null /dev/null /dev/null "$cat" listing.txt
  measure copy six out6.txt "$build/stockdb/stockdb"
  measure cp /dev/null /dev/null "$cp" Productos.dat copy.dat
  measure cat6 /dev/null cat6.txt "$cat" listing.txt
  (cd init && measure init products.txt init.txt "$build/stockinit/stockinit")
  measure ints ints.txt ints_out.txt "$build/intlist/intlist"
  (cd add && fresh=Productos.dat measure add additions.txt add.txt "$build/stockdb/stockdb")
done
[ "$(stat -c %s add/Productos.dat)" -eq 4000000 ] || { echo "the additions were not all stored"; exit 1; }
cmp -s Productos.dat Productos2.dat || { echo "copy differs from the data file"; exit 1; }
cmp -s out5.txt listing.txt || { echo "the listing changed between runs"; exit 1; }

echo "listing text: $(stat -c %s listing.txt) bytes; medians of $runs runs (seconds; peak in KiB)"
line() {  # label, figure's wall, CPU and peak, reference's label, wall and CPU
  printf '%-28s wall %6.3f  cpu %6.3f  peak %5d | %-20s wall %6.3f  cpu %6.3f | ratio wall %s  cpu %s\n' \
    "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$(ratio "$2" "$6")" "$(ratio "$3" "$7")"
}
figure() { echo "$(median "$1" 1) $(median "$1" 2) $(peak "$1")"; }
# shellcheck disable=SC2046
line "option 5, to a file" $(figure list_file) "cat, to a file" $(median cat_file 1) $(median cat_file 2)
# shellcheck disable=SC2046
line "option 5, to /dev/null" $(figure list_null) "cat, to /dev/null" $(median cat_null 1) $(median cat_null 2)
# shellcheck disable=SC2046
line "option 6, to a file" $(figure copy) "cp + cat" "$(sum "$(median cp 1)" "$(median cat6 1)")" \
  "$(sum "$(median cp 2)" "$(median cat6 2)")"
# shellcheck disable=SC2046
line "stockinit, 100,000 piped" $(figure init) "option 5, to a file" $(median list_file 1) $(median list_file 2)
# shellcheck disable=SC2046
line "option 1, 100,000 piped" $(figure add) "stockinit, 100,000" $(median init 1) $(median init 2)
printf '%-28s wall %6.3f  cpu %6.3f  peak %5d\n' "intlist, 200,000 end inserts" $(figure ints)

if command -v strace >/dev/null; then
  (cd init && strace -f -c -o "$work/strace.txt" "$build/stockinit/stockinit" <products.txt >/dev/null)
  awk '$NF == "read" || $NF == "write" || $NF == "lseek" { n[$NF] = $4 }
       END { printf "stockinit system calls: read %d, write %d, lseek %d, in all %d\n",
             n["read"], n["write"], n["lseek"], n["read"] + n["write"] + n["lseek"] }' "$work/strace.txt"
else
  echo "stockinit system calls: strace is not installed"
fi

python3 "$here/peak_memory.py" "$build"
