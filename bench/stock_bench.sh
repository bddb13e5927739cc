#!/usr/bin/env bash
# Times the stock programs on large files. Not part of the test run.
#
#   bench/stock_bench.sh [build-dir]     (default: build, made by the README's build)
#
# Makes a 1,000,000-record Productos.dat, then times, best of five runs:
#   - stockdb option 5 (listing) with output to a file, against cat writing
#     the same listing text;
#   - stockdb option 6 (copy and listing) with output to a file, against cp
#     of the same data file;
#   - stockinit fed 100,000 products through a pipe;
#   - intlist fed 200,000 inserts at the end of its list through a pipe.
# and reports the peak memory (maximum resident set) of each program run.
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

products() {  # number, description, stock of $1 products, then the closing 0
  awk -v n="$1" 'BEGIN { for (i = 1; i <= n; i++) printf "%d producto%d %d\n", i, i, i % 7; print 0 }'
}

# Best wall time of five runs of "$@" (a shell command string), in seconds.
best_of_5() {
  local best="" t
  for _ in 1 2 3 4 5; do
    local start end
    start=$(date +%s.%N)
    bash -c "$1"
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

peak_kib() {  # maximum resident set of one run of the command string, in KiB
  /usr/bin/time -f '%M' -o "$work/rss" bash -c "exec $1" >/dev/null 2>&1
  cat "$work/rss"
}

products 1000000 | "$build/stockinit/stockinit" >/dev/null
ls -l Productos.dat | awk '{ printf "Productos.dat: %d bytes (%d records)\n", $5, $5 / 40 }'

echo 5 | "$build/stockdb/stockdb" >listing.txt
opt5=$(best_of_5 "echo 5 | '$build/stockdb/stockdb' >out5.txt")
cat5=$(best_of_5 "cat listing.txt >cat.txt")
rss5=$(peak_kib "'$build/stockdb/stockdb' <<<5 >out5.txt")

opt6=$(best_of_5 "echo 6 | '$build/stockdb/stockdb' >out6.txt")
cp6=$(best_of_5 "cp Productos.dat copy.dat")
rss6=$(peak_kib "'$build/stockdb/stockdb' <<<6 >out6.txt")
cmp -s Productos.dat Productos2.dat || { echo "copy differs from the data file"; exit 1; }

products 100000 >products.txt
init=$(best_of_5 "'$build/stockinit/stockinit' <products.txt >init.txt")
rssi=$(peak_kib "'$build/stockinit/stockinit' <products.txt >init.txt")

awk 'BEGIN { for (i = 1; i <= 200000; i++) print 2, i; print 6 }' >ints.txt
ints=$(best_of_5 "'$build/intlist/intlist' <ints.txt >ints_out.txt")
rssl=$(peak_kib "'$build/intlist/intlist' <ints.txt")

ratio() { echo "scale=2; $1 / $2" | bc -l; }
echo "listing text: $(stat -c %s listing.txt) bytes"
echo "option 5: ${opt5}s   cat of the listing: ${cat5}s   ratio $(ratio "$opt5" "$cat5")   peak ${rss5} KiB"
echo "option 6: ${opt6}s   cp of the file:     ${cp6}s   ratio $(ratio "$opt6" "$cp6")   peak ${rss6} KiB"
echo "stockinit, 100,000 products piped: ${init}s   peak ${rssi} KiB"
echo "intlist, 200,000 inserts at the end piped: ${ints}s   peak ${rssl} KiB"
