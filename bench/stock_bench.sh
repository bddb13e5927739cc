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
#     followed by cat of the listing;
#   - stockinit fed 100,000 products through a pipe, against the listing of
#     1,000,000 records to a file;
#   - intlist fed 200,000 inserts at the end of its list;
# with the peak memory (maximum resident set) of every program, and, where
# strace is installed, stockinit's count of read, write and lseek calls.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
runs=7

products() {  # number, description, stock of $1 products, then the closing 0
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%d producto%d %d\n", i, i, i % 7; print 0 }'
}

# measure NAME COMMAND: runs the command string once, and appends its wall
# time, CPU time (user + system) and peak memory in KiB to the file NAME.
# The disk is synced first, untimed: a program that syncs its own file must
# not wait for what the command before it left to write.
measure() {
  sync
  /usr/bin/time -f '%e %U %S %M' -o "$work/one" bash -c "$2" >/dev/null 2>&1
  awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/one" >>"$work/$1.runs"
}

# median NAME COLUMN: the median of one column (1 wall, 2 CPU, 3 peak KiB).
median() {
  awk -v c="$2" '{ print $c }' "$work/$1.runs" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

ratio() { echo "scale=2; $1 / ($2 + 0.0001)" | bc -l | sed 's/^\./0./'; }

products 1000000 | "$build/stockinit/stockinit" >/dev/null
ls -l Productos.dat | awk '{ printf "Productos.dat: %d bytes (%d records)\n", $5, $5 / 40 }'
echo 5 | "$build/stockdb/stockdb" >listing.txt
products 100000 >products.txt
awk 'BEGIN { for (i = 1; i <= 200000; i++) print 2, i; print 6 }' >ints.txt

# stockinit replaces Productos.dat: the listings must see the big file, so
# stockinit runs in a folder of its own.
mkdir init && cp products.txt init/
# Each figure right after its reference (or before it), so that both see
# the same machine.
pairs() {
  for _ in $(seq "$runs"); do
    measure list_file "echo 5 | '$build/stockdb/stockdb' >out5.txt"
    measure cat_file "cat listing.txt >cat.txt"
    measure list_null "echo 5 | '$build/stockdb/stockdb' >/dev/null"
    measure cat_null "cat listing.txt >/dev/null"
    measure copy "echo 6 | '$build/stockdb/stockdb' >out6.txt"
    measure cp_cat "cp Productos.dat copy.dat && cat listing.txt >cat6.txt"
    measure init "cd init && '$build/stockinit/stockinit' <products.txt >init.txt"
    measure ints "'$build/intlist/intlist' <ints.txt >ints_out.txt"
  done
}
pairs
cmp -s Productos.dat Productos2.dat || { echo "copy differs from the data file"; exit 1; }
cmp -s out5.txt listing.txt || { echo "the listing changed between runs"; exit 1; }

echo "listing text: $(stat -c %s listing.txt) bytes; medians of $runs runs (wall s, CPU s, peak KiB)"
line() {  # label, figure, reference, reference's label
  local w c rw rc
  w=$(median "$2" 1) c=$(median "$2" 2) rw=$(median "$3" 1) rc=$(median "$3" 2)
  printf '%-34s wall %6.3f  cpu %6.3f  peak %5d KiB | %-22s wall %6.3f  cpu %6.3f | ratio wall %s  cpu %s\n' \
    "$1" "$w" "$c" "$(median "$2" 3)" "$4" "$rw" "$rc" "$(ratio "$w" "$rw")" "$(ratio "$c" "$rc")"
}
line "option 5, to a file" list_file cat_file "cat, to a file"
line "option 5, to /dev/null" list_null cat_null "cat, to /dev/null"
line "option 6, to a file" copy cp_cat "cp + cat"
line "stockinit, 100,000 piped" init list_file "option 5, to a file"
printf '%-34s wall %6.3f  cpu %6.3f  peak %5d KiB\n' "intlist, 200,000 end inserts" \
  "$(median ints 1)" "$(median ints 2)" "$(median ints 3)"

if command -v strace >/dev/null; then
  (cd init && strace -f -c -o "$work/strace.txt" "$build/stockinit/stockinit" <products.txt >/dev/null)
  awk '$NF == "read" || $NF == "write" || $NF == "lseek" { n[$NF] = $4 }
       END { printf "stockinit system calls: read %d, write %d, lseek %d, in all %d\n",
             n["read"], n["write"], n["lseek"], n["read"] + n["write"] + n["lseek"] }' "$work/strace.txt"
else
  echo "stockinit system calls: strace is not installed"
fi
