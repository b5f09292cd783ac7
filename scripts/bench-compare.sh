#!/usr/bin/env bash
# The fetch path of two or more revisions side by side, in one run: wall time through the fetch
# benchmark with the drivers taking turns, and callgrind instruction counts of the same cases.
#
#   scripts/bench-compare.sh [--runs N] [--rows 100k] [--log-rows 50k] [--cpus LIST] [--threads 1,2,4] LABEL=REVISION...
#       e.g. scripts/bench-compare.sh before=693b8f75 after=main
#
# A REVISION is a checkout folder (used as it is) or anything git names (a detached worktree is
# made for it in build/bench-compare/trees/LABEL, and kept for the next run). Each one's driver is
# built in Release without sanitizers in its own build/bench; the benchmark and its client come from
# this checkout, so every driver is read by the same application.
# Cases: SQLGetData of every cell (mode c) of --rows rows on the REST road and on the storage-read
# road with logging off, and of --log-rows rows on the REST road at LogLevel 6 (and off, for the
# difference a written line costs); with --threads, the two cases of --log-rows rows on the REST road
# run with each number of threads, each thread reading the result on a connection of its own (rows/s
# of all threads together). Everything the script runs keeps to --cpus (by default the last four of
# the CPUs this shell may use, or all of them when it may use four or fewer): the builds, the timed
# runs and the callgrind runs. Wall times are medians of --runs runs, and each
# later revision's figures against the first's, paired by run: the median ratio, an interval of it
# and the count of runs it did better. Each case's log is written into an empty folder of its own,
# removed when the case ends. The
# callgrind figures are of one run each: Ir of the whole client process, of the fetch loop (from
# SQLExecDirect to the last SQLFetch, all threads) per row, per written log line, and of the masking
# of log lines (MaskLogText or MaskLogTextInto, inclusive) per line; then the functions whose Ir changed most in the
# fetch loop, against the first revision. Figures and profiles stay in build/bench-compare/last.
# DROVO_JOBS sets the build's parallel jobs (default 3). Needs valgrind (scripts/install-deps.sh
# installs it); what is missing is named before anything is built.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
trap 'echo "bench-compare: stopped: line $LINENO ($BASH_COMMAND) failed" >&2' ERR
runs=11 rows=100k log_rows=50k cpus="" threads=1 jobs="${DROVO_JOBS:-3}"
labels=() sources=()
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs="$2"; shift 2 ;;
    --rows) rows="$2"; shift 2 ;;
    --log-rows) log_rows="$2"; shift 2 ;;
    --cpus) cpus="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    *=*) labels+=("${1%%=*}"); sources+=("${1#*=}"); shift ;;
    *) echo "usage: scripts/bench-compare.sh [--runs N] [--rows 100k] [--log-rows 50k] [--cpus 4-7] [--threads 1,2,4] LABEL=REVISION..." >&2
       exit 2 ;;
  esac
done
[ "${#labels[@]}" -ge 1 ] || { echo "name at least one LABEL=REVISION" >&2; exit 2; }

# Everything the run needs, before the builds it would otherwise waste.
missing=()
for each in cmake:cmake ninja:ninja-build git:git python3:python3 taskset:util-linux valgrind:valgrind \
            callgrind_annotate:valgrind; do
  command -v "${each%%:*}" >/dev/null 2>&1 || missing+=("${each%%:*} (Debian package ${each#*:})")
done
if [ "${#missing[@]}" -ne 0 ]; then
  echo "bench-compare: missing: ${missing[*]}; scripts/install-deps.sh installs them" >&2
  exit 2
fi
usable="$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')"
if [ -z "$cpus" ]; then
  cpus="$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[-4:])))')"
elif ! taskset -c "$cpus" true 2>/dev/null; then
  echo "bench-compare: --cpus $cpus: not CPUs this shell may use (it may use $usable)" >&2
  exit 2
fi

# The compiler cache is the user's own (CCACHE_DIR as the user set it, else ccache's default). Each
# tree is the base folder of its own build unless the user named one: a file of one revision then
# compiles to the cache entry of the same file of another tree.
export CCACHE_NOHASHDIR=1
options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DDROVO_SANITIZE=OFF -DDROVO_TSAN=OFF -DDROVO_WERROR=OFF
         -DDROVO_BUILD_TESTS=OFF -DDROVO_BUILD_BENCHMARKS=ON)
build() { # folder, targets...; the log is shown only when the build fails
  local tree="$1" log="$1/build/bench-compare.log"; shift
  mkdir -p "$tree/build"
  # The compilers inherit the CPUs of the build tool: a build keeps to --cpus, as the runs do.
  { taskset -c "$cpus" cmake -S "$tree" -B "$tree/build/bench" "${options[@]}" &&
    CCACHE_BASEDIR="${CCACHE_BASEDIR:-$tree}" taskset -c "$cpus" cmake --build "$tree/build/bench" --parallel "$jobs" \
      --target "$@"; } >"$log" 2>&1 || { cat "$log"; exit 1; }
}

out="$root/build/bench-compare/last"
rm -rf "$out"
mkdir -p "$out"
drivers=()
for i in "${!labels[@]}"; do
  tree="${sources[$i]}"
  if [ ! -d "$tree" ]; then
    # Named in this checkout: in the kept worktree, HEAD (or a branch it lacks) is the one of the run before.
    commit="$(git -C "$root" rev-parse --verify --quiet "${sources[$i]}^{commit}")" ||
      { echo "bench-compare: ${sources[$i]} names no folder and no revision of $root" >&2; exit 1; }
    tree="$root/build/bench-compare/trees/${labels[$i]}"
    if [ -d "$tree" ]; then
      git -C "$tree" checkout -q --detach "$commit"
    else
      git -C "$root" worktree add -q --detach "$tree" "$commit"
    fi
  fi
  tree="$(cd "$tree" && pwd)"
  echo "==> ${labels[$i]}: $(git -C "$tree" log -1 --format='%h %s' | cut -c1-100)"
  build "$tree" corvalynodbc
  drivers+=(--driver "${labels[$i]}=$(find "$tree/build/bench" -name libcorvalynodbc.so -print -quit)")
done
echo "==> the benchmark (this checkout)"
build "$root" corvalyn_odbc_fetch_bench
bench="$root/build/bench/bench/corvalyn_odbc_fetch_bench"

# A user's environment: no machine CA or proxy variables, and every file the driver or the driver
# manager might read or write in a folder of the run's own.
source "$root/scripts/user-environment.sh"
drovo_unset_machine_variables >/dev/null
work="$(mktemp -d "${TMPDIR:-/tmp}/bench-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/odbc" "$work/tmp"
: >"$work/odbc/odbc.ini"
: >"$work/odbc/odbcinst.ini"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini"
export DROVO_REGISTRY_DIR="$work/home/registry" DROVO_MACHINE_KEY_FILE="$work/home/machine.key" TMPDIR="$work/tmp"
# One log file per connection that never rotates, so that the callgrind run counts every line.
logging="LogLevel=6;LogFileSize=1G;LogFileCount=2"

{
  echo "load: $(uptime)"
  echo "pinned to CPUs $cpus; $runs runs, drivers taking turns case by case, in reverse order every other run"
  echo; echo "--- mode c, $rows rows, both roads, logging off"
  taskset -c "$cpus" "$bench" --modes c --rows "$rows" --roads rest,storage --runs "$runs" "${drivers[@]}"
  if [ "$threads" != 1 ]; then
    echo; echo "--- mode c, $log_rows rows, REST, logging off, threads $threads"
    taskset -c "$cpus" "$bench" --modes c --rows "$log_rows" --roads rest --runs "$runs" --threads "$threads" \
      "${drivers[@]}"
  fi
  echo; echo "--- mode c, $log_rows rows, REST, LogLevel 6, threads $threads"
  taskset -c "$cpus" "$bench" --modes c --rows "$log_rows" --roads rest --runs "$runs" --threads "$threads" \
    --settings "$logging;LogPath={fresh}" "${drivers[@]}"
  echo; echo "load after: $(uptime)"
} | tee "$out/wall.txt"

echo; echo "==> callgrind, one run of each case and driver (the drivers side by side)"
cases=("rest $rows off" "storage $rows off" "rest $log_rows off" "rest $log_rows 6")
profile() { # label, driver
  local each road count level name settings
  for each in "${cases[@]}"; do
    read -r road count level <<<"$each"
    name="$1-$road-$count-log$level"
    settings=()
    if [ "$level" = 6 ]; then
      mkdir -p "$work/callgrind-logs/$1"
      settings=(--settings "$logging;LogPath=$work/callgrind-logs/{driver}")
    fi
    mkdir -p "$out/$name"
    DROVO_BENCH_WRAP="valgrind --tool=callgrind --callgrind-out-file=$out/$name/callgrind.out" \
      taskset -c "$cpus" "$bench" --modes c --rows "$count" --roads "$road" --runs 1 "${settings[@]}" --driver "$2" \
      >"$out/$name/bench.txt" 2>"$out/$name/valgrind.txt"
    if [ "$level" = 6 ]; then
      cat "$work/callgrind-logs/$1"/* | wc -l >"$out/$name/lines"
      rm -rf "$work/callgrind-logs/$1"
    fi
  done
}
pids=()
for i in "${!labels[@]}"; do
  profile "${labels[$i]}" "${drivers[$((2 * i + 1))]}" &
  pids+=($!)
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "bench-compare: the callgrind run of ${labels[$i]} failed; valgrind said:" >&2
    tail -n 20 "$out/${labels[$i]}"-*/valgrind.txt >&2 || true
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1

python3 - "$out" "$rows" "$log_rows" "${labels[@]}" <<'EOF'
import glob, os, re, subprocess, sys
out, rows, log_rows, labels = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
def count(text):
    return int(float(text[:-1]) * {'k': 1e3, 'M': 1e6}[text[-1]]) if text[-1] in 'kM' else int(text)
def total(path):
    with open(path) as f:
        for line in f:
            if line.startswith(('summary:', 'totals:')):
                return int(line.split()[1])
    return 0
def annotate(path, inclusive):
    text = subprocess.run(['callgrind_annotate', '--threshold=100', '--show-percs=no', '--auto=no',
                           '--inclusive=' + inclusive, path],
                          capture_output=True, text=True, check=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.match(r'\s*([\d,]+)\s+\S*?:(.+?)\s*(\[[^\]]*\])?$', line)
        if m:
            costs[m.group(2)] = costs.get(m.group(2), 0) + int(m.group(1).replace(',', ''))
    return costs
def dumps(name):
    # callgrind.out.1 ends before SQLExecDirect, .2 at the end of the fetch loop; the rest is the exit.
    files = sorted(glob.glob(os.path.join(out, name, 'callgrind.out*')))
    loop = [f for f in files if f.endswith('.2')]
    return files, (loop[0] if loop else None)
rows_n, log_n = count(rows), count(log_rows)
table, profiles = [], {}
for label in labels:
    figures = {}
    for road, n in (('rest', rows), ('storage', rows), ('rest', log_rows)):
        files, loop = dumps(f'{label}-{road}-{n}-logoff')
        figures[(road, n)] = (sum(map(total, files)), total(loop) if loop else 0)
        profiles[(label, f'{road} {n}')] = (loop, count(n))
    files, loop = dumps(f'{label}-rest-{log_rows}-log6')
    profiles[(label, f'rest {log_rows} LogLevel 6')] = (loop, log_n)
    lines = int(open(os.path.join(out, f'{label}-rest-{log_rows}-log6', 'lines')).read())
    masking = sum(cost for f in files for name, cost in annotate(f, 'yes').items()
                  if re.match(r'Drovo::Support::MaskLogText(Into)?(\[|\()', name))
    log_total, log_loop = sum(map(total, files)), total(loop) if loop else 0
    table.append((label, figures, log_total, log_loop, lines, masking))
print(f'\ncallgrind Ir (mode c; per row = fetch loop / rows; per line = (Ir at LogLevel 6 - Ir off) / lines written)')
print(f'{"":10} {"REST "+rows+" total":>17} {"per row":>8} {"storage total":>14} {"per row":>8}'
      f' {"log6 total":>14} {"lines":>8} {"Ir/line":>8} {"mask/line":>9}')
for label, figures, log_total, log_loop, lines, masking in table:
    rt, rl = figures[('rest', rows)]; st, sl = figures[('storage', rows)]; ot, _ = figures[('rest', log_rows)]
    print(f'{label:10} {rt:17,} {rl / rows_n:8.0f} {st:14,} {sl / rows_n:8.0f} {log_total:14,} {lines:8,}'
          f' {(log_total - ot) / max(lines, 1):8.0f} {masking / max(lines, 1):9.0f}')
# The functions on the stack when callgrind dumps (the threads' roots) and unnamed addresses, which
# move from build to build, are left out of the comparison.
roots = re.compile(r'\(below main\)|__libc_start_main|0x[0-9a-f]+$|start_thread|clone')
first = labels[0]
for label in labels[1:]:
    for case in sorted({case for (_, case) in profiles}):
        (a, n), (b, _) = profiles.get((first, case), (None, 0)), profiles.get((label, case), (None, 0))
        if not (a and b):
            continue
        a, b = annotate(a, 'no'), annotate(b, 'no')
        changes = sorted((f for f in set(a) | set(b) if not roots.match(f)),
                         key=lambda f: -abs(b.get(f, 0) - a.get(f, 0)))[:12]
        print(f'\nfetch loop, {case}: own Ir per row of the functions that changed most, {first} -> {label}')
        for f in changes:
            print(f'{a.get(f, 0) / n:9.1f} {b.get(f, 0) / n:9.1f} {(b.get(f, 0) - a.get(f, 0)) / n:+9.1f}  {f[:110]}')
EOF

if [ "${#labels[@]}" -gt 1 ]; then
  echo
  echo "wall, paired by run against ${labels[0]} (from $out/wall.txt):"
  awk '/^--- /{case=$0} /^paired by run/{print case; paired=1; next} /^$/{paired=0} paired' "$out/wall.txt"
fi
