#!/usr/bin/env bash
# Difficulty tables through the real program, served by Python's http.server
# on 127.0.0.1: a page whose meta tag leads to a header in another folder and
# data split over a relative and an absolute address; charts matched by
# SHA-256 and MD5 against a scanned library with one play; --tables, a name
# clash, every bad source refused with one clear error and status 1, a level
# of 100,000 entries, an update that fails keeping the old copy, and a
# damaged tables.db moved aside. tables.db is read through sqlite3.
set -u
bin=$1 scratch=$3
. "$(dirname "${BASH_SOURCE[0]}")/skip.bash"
need_commands python3 sqlite3 strace openssl
rm -rf "$scratch" && mkdir -p "$scratch" && cd "$scratch" || exit 1
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy DISPLAY=
export QUORVELLE_DATA_DIR=$scratch/data
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY all_proxy
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
q() { sqlite3 "$QUORVELLE_DATA_DIR/tables.db" "$1"; }
# run <args...>: status, standard output and error of one command.
run() { timeout -s KILL 60 "$bin" "$@" > out.txt 2> err.txt; status=$?; out=$(cat out.txt); err=$(cat err.txt); }
expect_error() {  # <what> <text the error holds>
  [ "$status" = 1 ] || fail "$1: status $status"
  [ -z "$out" ] || fail "$1: printed [$out]"
  [ "$(wc -l < err.txt)" = 1 ] || fail "$1: not one line of error: [$err]"
  case $err in *"$2"*) ;; *) fail "$1: error [$err] lacks [$2]" ;; esac
}

mkdir -p songs/two songs/many site/t site/h site/abs site/bad site/big
printf '#TITLE Two Notes\n#BPM 240\n#00111:01\n#00212:01\n' > songs/two/two.bms
printf '#TITLE Many\n#BPM 240\n#00111:010101010101\n' > songs/many/many.bme
timeout -s KILL 30 "$bin" --scan songs > /dev/null 2>&1 || fail "scan"
timeout -s KILL 60 "$bin" -w songs/two/two.bms > /dev/null 2>&1 || fail "the play of two.bms"
two_sha=$(sha256sum songs/two/two.bms | cut -d' ' -f1)
many_md5=$(md5sum songs/many/many.bme | cut -d' ' -f1)

python3 -u -m http.server 0 --bind 127.0.0.1 --directory site > server.txt 2>&1 &
server=$!
trap 'kill $server 2> /dev/null' EXIT
for _ in $(seq 50); do grep -q 'port' server.txt && break; sleep 0.1; done
port=$(sed -n 's/.*port \([0-9]*\).*/\1/p' server.txt | head -1)
[ -n "$port" ] || { echo "FAIL: the server did not start: $(cat server.txt)"; exit 1; }
base=http://127.0.0.1:$port

cat > site/t/index.html <<PAGE
<!DOCTYPE html><html><head><meta charset="utf-8">
<META CONTENT='../h/header.json' Name=BMSTABLE></head><body>table</body></html>
PAGE
cat > site/h/header.json <<HEADER
{"name": "Sample \u0007Table", "symbol": "\u2605", "data_url": ["part1.json", "$base/abs/part2.json"],
 "level_order": ["10", 2], "course": [[{"name": "Dan", "md5": ["$many_md5"]}]]}
HEADER
cat > site/h/part1.json <<DATA
[{"sha256": "$two_sha", "md5": "00000000000000000000000000000000", "level": 2, "title": "Two Notes"},
 {"md5": "${many_md5^^}", "level": "10"}, {"md5": "nothex", "level": "10"}]
DATA
cat > site/abs/part2.json <<DATA
[{"md5": "ffffffffffffffffffffffffffffffff", "level": "10", "title": "Not Here", "artist": "Nobody",
  "url": "file:///etc/passwd", "comment": "ask around"}, {"level": "3", "title": "no hash"}]
DATA

# The page, its header and the split data: added, matched and listed.
run --add-table "$base/t/"
[ "$status" = 0 ] || fail "add: status $status [$err]"
[ "$out" = 'Added "Sample Table": 2 levels, 3 charts (2 in the library); 2 skipped: 1 without a hash, 1 with a malformed hash' ] \
  || fail "add summary: [$out]"
[ -z "$err" ] || fail "add wrote on stderr: [$err]"
[ "$(q "SELECT group_concat(level, ',') FROM (SELECT level FROM levels ORDER BY position)")" = "10,2" ] \
  || fail "level order: $(q 'SELECT level FROM levels')"
[ "$(q "SELECT md5 FROM entries WHERE level = '10' ORDER BY position LIMIT 1")" = "$many_md5" ] || fail "md5 in lower case"
q "SELECT header FROM tables" | grep -q '"course"' || fail "the header's course is not kept"
[ "$(q "SELECT source || ' ' || header_address FROM tables")" = "$base/t/ $base/h/header.json" ] || fail "addresses kept"
grep -q 'GET /abs/part2.json' server.txt || fail "the absolute data address was not fetched"
grep -q 'passwd' server.txt && fail "an entry's url was fetched"

run --tables
[ "$status" = 0 ] || fail "--tables: status $status [$err]"
want=$(printf 'Sample Table\t\xe2\x98\x85\t2 levels, 3 charts, 2 in the library, NO PLAY 1, FAILED 0, ASSIST EASY 0, EASY 0, CLEAR 1, HARD 0, EX-HARD 0, FULL COMBO 0, PERFECT 0, MAX 0\n1 table')
[ "$out" = "$want" ] || fail "--tables: [$out]"

# The same name again, from a local copy of the header.
cp -r site/h local-h
sed -i "s|\"part1.json\", \"$base/abs/part2.json\"|\"part1.json\"|" local-h/header.json
run --add-table local-h/header.json
expect_error "name clash" 'A table named "Sample Table" is already added'

# A local table: only its header and data are opened, never what its entries name.
mkdir -p local-s && echo secret > secret.txt
printf '{"name": "Local", "data_url": "data.json"}' > local-s/header.json
printf '[{"md5": "%s", "level": 1, "url": "file://%s", "url_diff": "%s"}]' "$many_md5" "$scratch/secret.txt" \
  "$scratch/secret.txt" > local-s/data.json
strace -f -qq -e trace=open,openat,stat,newfstatat,execve -o trace.txt \
  timeout -s KILL 60 "$bin" --add-table local-s > out.txt 2> err.txt || fail "local table: $(cat err.txt)"
grep -q 'local-s/header.json' trace.txt && grep -q 'local-s/data.json' trace.txt || fail "local table files not read"
grep -q 'secret' trace.txt && fail "a path an entry names was opened"
run --remove-table Local

# Bad sources: one clear error each, nothing kept.
bad() {  # <what> <header JSON> <data JSON> <text the error holds>
  printf '%s' "$2" > site/bad/header.json
  printf '%s' "$3" > site/bad/data.json
  run --add-table "$base/bad/header.json"
  expect_error "$1" "$4"
}
ok_data='[{"md5": "11111111111111111111111111111111", "level": 1}]'
bad "malformed header" '{"name": "B", "data_url": ' "$ok_data" "malformed JSON"
bad "name of the wrong type" '{"name": ["B"], "data_url": "data.json"}' "$ok_data" "name is not a string"
bad "data_url to file:" '{"name": "B", "data_url": "file:///etc/hostname"}' "$ok_data" "not http or https"
bad "data_url to ftp:" '{"name": "B", "data_url": "ftp://127.0.0.1/data.json"}' "$ok_data" "not http or https"
bad "malformed data" '{"name": "B", "data_url": "data.json"}' '[{"md5": ' "malformed JSON"
bad "data not a list" '{"name": "B", "data_url": "data.json"}' '{"md5": "x"}' "not a JSON list"
bad "no entries" '{"name": "B", "data_url": "data.json"}' '[]' "lists no charts"
bad "missing data" '{"name": "B", "data_url": "gone.json"}' "$ok_data" "answered 404"
run --add-table "$base/t/missing.html"
expect_error "missing page" "answered 404"
run --add-table "file:///etc/hostname"
expect_error "file: source" "neither an http or https address nor a file"
run --add-table "ftp://127.0.0.1:$port/t/"
expect_error "ftp: source" "neither an http or https address nor a file"
run --add-table "http://127.0.0.1:1/none"
expect_error "no server" "Couldn't add the table"
[ "$(q 'SELECT count(*) FROM tables')" = 1 ] || fail "a refused table was kept"

# A certificate no authority signed: refused.
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout key.pem -out cert.pem 2> /dev/null
python3 -u - > tls.txt 2>&1 <<'PY' &
import http.server, ssl
server = http.server.HTTPServer(("127.0.0.1", 0), http.server.SimpleHTTPRequestHandler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain("cert.pem", "key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
print("port", server.server_address[1])
server.serve_forever()
PY
tls=$!
for _ in $(seq 50); do grep -q 'port' tls.txt && break; sleep 0.1; done
run --add-table "https://127.0.0.1:$(sed -n 's/port //p' tls.txt)/site/h/header.json"
expect_error "self-signed certificate" "certificate"
kill $tls

# A level of 100,000 entries and a name of control characters and great length.
python3 - site/big <<'PY'
import json, sys
name = "Big\x1b[31m" + "\u3042" * 500
json.dump({"name": name, "symbol": "b", "data_url": "data.json"}, open(sys.argv[1] + "/header.json", "w"))
json.dump([{"md5": "%032x" % i, "level": "1"} for i in range(100000)], open(sys.argv[1] + "/data.json", "w"))
PY
run --add-table "$base/big/header.json"
[ "$status" = 0 ] || fail "big table: status $status [$err]"
case $out in 'Added "Big[31m'*'": 1 levels, 100000 charts (0 in the library)') ;; *) fail "big table: [$out]" ;; esac
big_name=$(q "SELECT name FROM tables WHERE symbol = 'b'")
[ "$(printf '%s' "$big_name" | wc -c)" -le 120 ] || fail "the long name was not cut"

# An update: the big table's data turns malformed, the sample stays sound.
echo '[{' > site/big/data.json
run --update-tables
[ "$status" = 1 ] || fail "failed update: status $status"
[ "$out" = "Updated 1 of 2 tables" ] || fail "update summary: [$out]"
case $err in "Couldn't update \"Big"*"malformed JSON"*"is kept)") ;; *) fail "update error: [$err]" ;; esac
[ "$(q "SELECT count(*) FROM entries e JOIN tables t ON t.id = e.table_id WHERE t.symbol = 'b'")" = 100000 ] \
  || fail "the failed update lost the old copy"
run --remove-table "$big_name"
[ "$status" = 0 ] && [ "$out" = "Removed \"$big_name\"" ] || fail "remove: $status [$out] [$err]"
run --remove-table "Nothing"
expect_error "remove unknown" 'No table is named "Nothing"'
run --update-tables
[ "$status" = 0 ] && [ "$out" = "Updated 1 of 1 tables" ] || fail "update: $status [$out] [$err]"

# A damaged tables.db: moved aside with a warning, the command goes on.
kill $server
head -c 4096 /dev/urandom > "$QUORVELLE_DATA_DIR/tables.db"
rm -f "$QUORVELLE_DATA_DIR"/tables.db-wal "$QUORVELLE_DATA_DIR"/tables.db-shm
run --tables
[ "$status" = 0 ] && [ "$out" = "No tables (--add-table adds one)" ] || fail "after damage: $status [$out]"
case $err in *"The table database"*"is damaged"*"moved to"*) ;; *) fail "damage warning: [$err]" ;; esac
ls "$QUORVELLE_DATA_DIR"/tables.db.corrupt-* > /dev/null 2>&1 || fail "the damaged file was not kept"
run --add-table
expect_error "no argument" "No argument to the option --add-table"

[ "$failures" -eq 0 ] && echo "all table checks passed"
exit $((failures > 0))
