#!/usr/bin/env bash
# The main-job command: shows the driver doing its job on this machine. Installs what is missing,
# builds the release driver and the service emulator, starts the emulator with its demo dataset
# over TLS on 127.0.0.1, registers the driver and a data source with odbcinst in a private folder
# (nothing is written to the system's ODBC files), then runs queries through isql and pyodbc with
# the service-account key the emulator issued. Stops the emulator and removes its folder on exit,
# also on failure and on Ctrl-C.
# Usage: scripts/demo.sh [--bench]     (--bench also runs the ODBC fetch benchmark)
# DROVO_DEMO_BUILD_DIR names the build folder (default build/demo), DROVO_JOBS the build's jobs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DROVO_DEMO_BUILD_DIR:-$root/build/demo}"
jobs="${DROVO_JOBS:-$(nproc)}"
bench=0
for argument in "$@"; do
  case "$argument" in
    --bench) bench=1 ;;
    *) echo "usage: scripts/demo.sh [--bench]" >&2; exit 2 ;;
  esac
done

work="$(mktemp -d "${TMPDIR:-/tmp}/corvalyn-demo.XXXXXX")"
emulator_pid=""
cleanup() {
  if [ -n "$emulator_pid" ] && kill -0 "$emulator_pid" 2>/dev/null; then
    kill "$emulator_pid" 2>/dev/null || true
    wait "$emulator_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

started=$SECONDS
step() { printf '\n==> %s\n' "$*"; }
show() { printf '    %s\n' "$@"; }

step "Installing what is missing (scripts/install-deps.sh)"
"$root/scripts/install-deps.sh"

step "Building the release driver and the emulator in $build"
targets=(corvalynodbc corvalyn-emulator)
# Warnings do not stop a demo build (the test build makes them errors).
options=(-DCMAKE_BUILD_TYPE=Release -DDROVO_SANITIZE=OFF -DDROVO_TSAN=OFF -DDROVO_WERROR=OFF -DDROVO_BUILD_TESTS=OFF)
if [ "$bench" = 1 ]; then
  options+=(-DDROVO_BUILD_BENCHMARKS=ON)
  targets+=(corvalyn_odbc_fetch_bench)
fi
cmake -S "$root" -B "$build" -G Ninja "${options[@]}" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; exit 1; }
# One line that counts the build's steps; the whole log is shown only when the build fails. Ninja's
# check of the build files comes first with a count of its own ("[0/2] Re-checking globbed
# directories...", "[1/2] Re-running CMake..."): only the build's steps are counted.
build_started=$SECONDS
if ! cmake --build "$build" --parallel "$jobs" --target "${targets[@]}" 2>&1 | tee "$work/build.log" |
  while IFS= read -r line; do
    if [[ "$line" =~ ^\[([0-9]+)/([0-9]+)\]\ (Re-checking|Re-running)? ]] && [ -z "${BASH_REMATCH[3]}" ]; then
      printf '\r    step %s of %s' "${BASH_REMATCH[1]}" "${BASH_REMATCH[2]}"
    fi
  done; then
  printf '\n'
  cat "$work/build.log"
  exit 1
fi
printf '\r    built in %ss%20s\n' "$((SECONDS - build_started))" ""
# Installed as a user installs it: the library with its message files beside it.
cmake --install "$build" --prefix "$work/install" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
driver_library="$(find "$work/install" -name libcorvalynodbc.so -print -quit)"
show "installed: ${driver_library#"$work/"}"
demo_started=$SECONDS

step "Starting the emulator with its demo dataset over TLS on 127.0.0.1"
"$build/tools/emulator/corvalyn-emulator" --dir "$work/emulator" >"$work/emulator.log" 2>&1 &
emulator_pid=$!
for _ in $(seq 1 100); do
  grep -q '^Press Ctrl-C' "$work/emulator.log" && break
  kill -0 "$emulator_pid" 2>/dev/null || { cat "$work/emulator.log"; exit 1; }
  sleep 0.1
done
grep -q '^Press Ctrl-C' "$work/emulator.log" || { echo "the emulator did not start" >&2; exit 1; }
setting() { sed -n "s/^ *$1=//p" "$work/emulator.log" | head -n 1; }
endpoints="$(setting PrivateServiceConnectUris)"
trusted="$(setting TrustedCerts)"
email="$(sed -n 's/.*Email=\([^;]*\);.*/\1/p' "$work/emulator.log" | head -n 1)"
key_file="$work/emulator/service-account.json"
show "$(grep -m1 'listening on' "$work/emulator.log")" "service-account key issued: $key_file"

step "Registering the driver and the data source \"CorvalynDemo\" with odbcinst in $work/odbc"
mkdir -p "$work/odbc"
: >"$work/odbc/odbcinst.ini"
: >"$work/odbc/odbc.ini"
export ODBCSYSINI="$work/odbc" ODBCINI="$work/odbc/odbc.ini"
cat >"$work/odbc/driver.tmpl" <<EOF
[Corvalyn ODBC Driver]
Description = Drovo ODBC Driver for Ombrix Corvalyn
Driver      = $driver_library
EOF
cat >"$work/odbc/dsn.tmpl" <<EOF
[CorvalynDemo]
Driver                    = Corvalyn ODBC Driver
Catalog                   = demo-project
DefaultDataset            = demo
OAuthMechanism            = 0
Email                     = $email
KeyFilePath               = $key_file
TrustedCerts              = $trusted
PrivateServiceConnectUris = $endpoints
EOF
odbcinst -i -d -f "$work/odbc/driver.tmpl" >/dev/null
odbcinst -i -s -l -f "$work/odbc/dsn.tmpl" >/dev/null
sed 's/^/    /' "$work/odbc/dsn.tmpl"

# Runs one statement through isql and shows it with what isql printed.
run_isql() {
  printf '    isql CorvalynDemo> %s\n' "$1"
  printf '%s\n' "$1" | isql CorvalynDemo -b -m24 2>&1 | sed 's/^/    /'
}

step "isql: a SELECT over the demo table of every service type"
run_isql 'SELECT id, legacy_int, f64, num, bignum, flag, label, raw, day, clock, moment, stamp, place, doc, span, tags, point FROM `demo.all_types` ORDER BY id'

step "isql: a script of two SELECTs, each result with its own columns"
run_isql 'SELECT name, country FROM `demo.customers` WHERE vip; SELECT order_id, amount, status FROM `sales.orders` WHERE customer_id = 1'

step "isql: the catalog (help lists the tables, help TABLE its columns)"
run_isql 'help'
run_isql 'help customers'

step "pyodbc: a parameterised query, a data change with its row count, the catalog and a large result"
cat >"$work/demo.py" <<'EOF'
import os, sys, time
import pyodbc

connection = pyodbc.connect("DSN=CorvalynDemo", autocommit=True)
print("    connected to", connection.getinfo(pyodbc.SQL_DRIVER_NAME), connection.getinfo(pyodbc.SQL_DRIVER_VER))
cursor = connection.cursor()

def ran(sql, *parameters):
    print("    >", sql, "   parameters:", list(parameters) if parameters else "none")
    return cursor.execute(sql, *parameters)

ran("SELECT customer_id, name, signed_up, vip FROM `demo.customers` WHERE country = ? AND signed_up >= ? ORDER BY customer_id",
    "US", "2021-01-01")
for row in cursor.fetchall():
    print("     ", tuple(row))

ran("UPDATE `demo.customers` SET vip = TRUE WHERE country = ?", "US")
print("      rows updated:", cursor.rowcount)

print("    > tables in demo-project.sales")
for table in cursor.tables(catalog="demo-project", schema="sales"):
    print("     ", table.table_schem + "." + table.table_name, table.table_type)
print("    > columns of demo-project.sales.orders")
for column in cursor.columns(catalog="demo-project", schema="sales", table="orders"):
    print("      %-12s %-10s SQL type %d" % (column.column_name, column.type_name, column.data_type))

# The large result on a connection that logs at INFO into a folder of its own: a read session
# in its log shows the rows came through the storage read API rather than REST pages.
rows, logs = int(sys.argv[1]), sys.argv[2]
connection.close()
connection = pyodbc.connect("DSN=CorvalynDemo;LogLevel=Info;LogPath=" + logs, autocommit=True)
cursor = connection.cursor()
started = time.monotonic()
ran("SELECT * FROM `bench.rows_%d`" % rows)
count, total = 0, 0
while True:
    block = cursor.fetchmany(10000)
    if not block:
        break
    count += len(block)
    total += sum(row[0] for row in block)
elapsed = time.monotonic() - started
print("      %d rows of %d columns read in %.2f s (%.0f rows/s), sum of ids %d"
      % (count, len(cursor.description), elapsed, count / elapsed, total))
connection.close()
log = "".join(open(os.path.join(logs, name), errors="replace").read() for name in os.listdir(logs))
print("      read through:", "the storage read API (gRPC, Avro row blocks)" if "read session creation" in log
      else "REST result pages")
EOF
mkdir -p "$work/logs"
/usr/bin/python3 "$work/demo.py" "${DROVO_DEMO_LARGE_ROWS:-300000}" "$work/logs"

if [ "$bench" = 1 ]; then
  step "Benchmark: bench.rows_1000000 through unixODBC, the four ways applications read, and one short session"
  "$build/bench/corvalyn_odbc_fetch_bench" --rows 1M --modes abcdf | sed 's/^/    /'
fi

step "Stopping the emulator"
kill "$emulator_pid" && wait "$emulator_pid" 2>/dev/null || true
emulator_pid=""
printf '\nDone: the demo ran in %ss after the build (%ss in all).\n' "$((SECONDS - demo_started))" "$((SECONDS - started))"
