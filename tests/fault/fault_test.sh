#!/usr/bin/env bash
# shellcheck disable=SC2317  # the case functions are called by name from run_case
#
# Fault tests of the quorvel executable on the real file system. Every case runs the tool in
# a fresh temporary directory of its own (removed afterwards), with relative groups such as
# 'src/AB*.CBL' so that the report's name stays short whatever TMPDIR is. What the test
# itself writes (console captures, expected bytes) goes to $OUT beside that directory, so the
# tool's tree holds only what the case and the tool put there. Every run is bounded by
# `timeout`, so a hang fails its case instead of blocking the suite.
#
# Usage: fault_test.sh PATH-TO-QUORVEL VERSION
# Prints PASS, FAIL or SKIP per case; exits non-zero when any case fails.
set -u

if [ $# -ne 2 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-TO-QUORVEL VERSION" >&2
  exit 2
fi
TOOL=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
readonly TOOL
readonly VERSION=$2
readonly TIME_LIMIT=20

# ---------------------------------------------------------------------------------------------
# Expected console text.

banner() {
  printf 'QUORVEL (NARVELIX) version %s\r\n' "$VERSION"
  printf '%33sE-mail : support@narvelix.example\r\n' ''
  printf '%33sHP-URL : https://narvelix.example/quorvel/\r\n' ''
}

# The whole line of a source file that was read.
progress() { printf '>> %-33s is processing. << complete.\r\n' "$1"; }

not_open() { printf ' >>> Terget File(%-33s) is not OPEN (%s)-\r\n' "$1" "$2"; }

closing() { printf '>>>>> Output File Name :%s\r\n' "$1"; }

output_error() { printf '>>>>> Output File Error (%s) :%s\r\n' "$1" "$2"; }

name_too_long() { printf '>>>>> Output File Name too long :%s\r\n' "$1"; }

not_found() { printf '>>>>> Tirget File not Found\r\n'; }

# ---------------------------------------------------------------------------------------------
# Sources.

# write_source PATH NAME...: a PROCEDURE DIVISION header on line 1, then one CALL per name.
write_source() {
  local path=$1 line=1 name
  shift
  {
    printf '%06d PROCEDURE DIVISION.\r\n' 100
    for name in "$@"; do
      line=$((line + 1))
      printf "%06d     CALL '%s'.\r\n" $((line * 100)) "$name"
    done
  } >"$path"
}

# ---------------------------------------------------------------------------------------------
# Running the tool and checking what it did. Failures are collected in FAILED; a case ends
# with `exit "$FAILED"` (it runs in a subshell of its own).

FAILED=0
STATUS=0
DATE_BEFORE=
DATE_AFTER=

fail() {
  echo "    $*"
  FAILED=1
}

skip() {
  echo "    $*"
  exit 77
}

# run_tool ARGS...: runs the tool with a time limit; console in $OUT/console, stderr in
# $OUT/stderr.
run_tool() {
  DATE_BEFORE=$(date +%y%m%d)
  timeout "$TIME_LIMIT" "$TOOL" "$@" >"$OUT/console" 2>"$OUT/stderr"
  STATUS=$?
  DATE_AFTER=$(date +%y%m%d)
}

# expect_status WANTED [STATUS]: a hang or a death by signal is named as such.
expect_status() {
  local wanted=$1 got=${2:-$STATUS}
  if [ "$got" -eq 124 ]; then
    fail "no end within ${TIME_LIMIT}s (hang)"
  elif [ "$got" -ge 128 ]; then
    fail "killed by signal $((got - 128))"
  elif [ "$got" -ne "$wanted" ]; then
    fail "exit status $got, expected $wanted"
  fi
  if [ -s "$OUT/stderr" ]; then
    echo "    stderr:"
    sed 's/^/      /' "$OUT/stderr" | head -20
  fi
}

# expect_bytes WHAT ACTUAL-FILE EXPECTED-FILE
expect_bytes() {
  if [ ! -f "$2" ]; then
    fail "$1: $2 is missing"
  elif ! cmp -s "$2" "$3"; then
    fail "$1 differs (expected, then actual; cat -A):"
    diff <(cat -A "$3") <(cat -A "$2") | head -20 | sed 's/^/      /'
  fi
}

# expect_console [SORTED-COUNT]: the console is $OUT/expected.console; with SORTED-COUNT the
# progress lines 4 to 3+SORTED-COUNT are compared in byte order, as files come in directory
# order (the expected console then holds them sorted).
expect_console() {
  local count=${1:-0} actual=$OUT/console
  if [ "$count" -gt 0 ]; then
    {
      head -n 3 "$actual"
      sed -n "4,$((3 + count))p" "$actual" | LC_ALL=C sort
      tail -n +$((4 + count)) "$actual"
    } >"$OUT/console.sorted"
    actual=$OUT/console.sorted
  fi
  expect_bytes console "$actual" "$OUT/expected.console"
}

# The whole tree below the current directory, one path a line, sorted.
tree_listing() { find . -print | LC_ALL=C sort; }

# No hidden temporary report anywhere below the case directory.
expect_no_temporary() {
  local left
  left=$(find . -name '.quorvel-*' -print)
  if [ -n "$left" ]; then fail "temporary report left behind: $left"; fi
}

# The date in the header of report $1 when it is today's, else today's (so that the byte
# comparison that follows shows the difference).
report_date() {
  local date
  date=$(LC_ALL=C sed -n '1s/^[^,]*,\([0-9]\{6\}\),.*$/\1/p' "$1")
  if [ "$date" = "$DATE_BEFORE" ] || [ "$date" = "$DATE_AFTER" ]; then
    echo "$date"
  else
    echo "$DATE_AFTER"
  fi
}

# record_shape FILE: prints the number of records and "ok" when the whole file is CR LF lines.
# A byte below 0x20 inside a record is stored behind a NUL escape, so escaped pairs are taken
# out before the line ends are counted.
record_shape() {
  perl -0777 -ne 's/\0[\s\S]//g; my $n = () = /\r\n/g;
    print $n, " ", (/\A(?:[^\r\n]*\r\n)*\z/ ? "ok" : "bad"), "\n"' "$1"
}

# expect_report_shape FILE RECORDS
expect_report_shape() {
  local shape
  shape=$(record_shape "$1")
  if [ "$shape" != "$2 ok" ]; then fail "$1: records and line ends '$shape', expected '$2 ok'"; fi
}

# The eight name records of a report whose columns are the names given (at most 8 characters).
name_records() {
  local r name line
  for r in 0 1 2 3 4 5 6 7; do
    line=
    for name in "$@"; do
      local padded
      padded=$(printf '%-8s' "$name")
      line+=",${padded:r:1}"
    done
    printf '%s\r\n' "${line% }"
  done
}

# ---------------------------------------------------------------------------------------------
# Cases.

# FIFOs, sockets, directories and dangling links in the group's directory are not sources: only
# the two regular files are read, and nothing waits on the FIFO.
case_special_entries_are_passed_over() {
  mkdir src
  write_source src/AB1.CBL SUBA
  write_source src/AB2.CBL SUBB
  mkfifo src/ABFIFO.CBL
  perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Local => "src/ABSOCK.CBL", Listen => 1)'
  [ -S src/ABSOCK.CBL ] || echo "    (no socket made: perl could not bind one)"
  mkdir src/ABX.CBL
  ln -s NOSUCH.CBL src/ABY.CBL
  run_tool 'src/AB*.CBL'
  expect_status 0
  {
    banner
    progress AB1.CBL
    progress AB2.CBL
    closing src/AB.XRF
  } >"$OUT/expected.console"
  expect_console 2
  local date
  date=$(report_date src/AB.XRF)
  {
    printf 'src/AB.XRF,%s,002,002\r\n' "$date"
    name_records SUBA SUBB
    printf 'AB1     ,1,\r\nAB2     , ,1\r\n'
  } >"$OUT/expected.xrf"
  expect_bytes src/AB.XRF src/AB.XRF "$OUT/expected.xrf"
  if [ ! -d src/ABX.CBL ] || [ ! -p src/ABFIFO.CBL ]; then fail "a special entry was changed"; fi
  expect_no_temporary
}

# A report name that is an existing directory fails at the rename: error line in place of the
# closing line, exit 3, the directory as it was.
case_report_name_is_a_directory() {
  mkdir -p src/AB.XRF
  printf 'KEEP\r\n' >src/AB.XRF/KEEP.TXT
  write_source src/AB1.CBL SUBA
  run_tool 'src/AB*.CBL' /T
  expect_status 3
  {
    banner
    progress AB1.CBL
    output_error 9/21 src/AB.XRF
  } >"$OUT/expected.console"
  expect_console
  [ -d src/AB.XRF ] || fail "src/AB.XRF is no longer a directory"
  [ "$(ls -A src/AB.XRF)" = KEEP.TXT ] || fail "the directory's entries changed: $(ls -A src/AB.XRF)"
  [ "$(cat src/AB.XRF/KEEP.TXT)" = $'KEEP\r' ] || fail "the file inside the directory changed"
  expect_no_temporary
}

# A directory the process may not write to: the temporary report cannot be made; the old report
# stays as it was.
case_read_only_report_directory() {
  [ "$(id -u)" -ne 0 ] || skip "running as root: a read-only directory does not stop root"
  mkdir src
  write_source src/AB1.CBL SUBA
  printf 'OLD REPORT\r\n' >src/AB.XRF
  cp src/AB.XRF "$OUT/old.xrf"
  chmod 555 src
  run_tool 'src/AB*.CBL'
  chmod 755 src
  expect_status 3
  {
    banner
    progress AB1.CBL
    output_error 9/21 src/AB.XRF
  } >"$OUT/expected.console"
  expect_console
  expect_bytes "the old report" src/AB.XRF "$OUT/old.xrf"
  expect_no_temporary
}

# A file-size limit below the report's size: the write fails (cause 7) instead of the process
# being killed by SIGXFSZ, and the old report stays byte for byte.
case_file_size_limit() {
  mkdir src ref
  local names=()
  local i
  for ((i = 1; i <= 100; i++)); do names+=("$(printf 'SUB%03d' "$i")"); done
  write_source src/AB1.CBL "${names[@]}"
  cp src/AB1.CBL ref/AB1.CBL
  # Without the limit the report is well above the 1024 bytes allowed below.
  run_tool 'ref/AB*.CBL' /T
  expect_status 0
  local size
  size=$(wc -c <ref/AB.XRF)
  [ "$size" -gt 2048 ] || fail "the unlimited report has only $size bytes"

  printf 'OLD REPORT\r\n' >src/AB.XRF
  cp src/AB.XRF "$OUT/old.xrf"
  # bash counts `ulimit -f` in blocks of 1024 bytes.
  (
    ulimit -f 1
    run_tool 'src/AB*.CBL' /T
    exit "$STATUS"
  )
  STATUS=$?
  expect_status 3
  {
    banner
    progress AB1.CBL
    output_error 9/7 src/AB.XRF
  } >"$OUT/expected.console"
  expect_console
  expect_bytes "the old report" src/AB.XRF "$OUT/old.xrf"
  expect_no_temporary
}

# A closed standard output, a pipe whose reader leaves early and a pipe without any reader:
# the console is lost, but the report is written in full and the exit status is a clean run's.
case_closed_or_broken_console() {
  mkdir src
  local i
  for ((i = 1; i <= 40; i++)); do write_source "src/AB$(printf '%02d' "$i").CBL" SUBA SUBB; done
  run_tool 'src/AB*.CBL' /T
  expect_status 0
  mv src/AB.XRF "$OUT/reference.xrf"

  timeout "$TIME_LIMIT" "$TOOL" 'src/AB*.CBL' /T >&- 2>"$OUT/stderr"
  STATUS=$?
  echo "    closed standard output: exit status $STATUS"
  expect_status 0
  expect_bytes "report (closed standard output)" src/AB.XRF "$OUT/reference.xrf"
  rm -f src/AB.XRF

  timeout "$TIME_LIMIT" "$TOOL" 'src/AB*.CBL' /T 2>"$OUT/stderr" | head -c 10 >"$OUT/head.out"
  STATUS=${PIPESTATUS[0]}
  echo "    pipe closed by head -c 10: exit status $STATUS"
  expect_status 0
  [ "$(cat "$OUT/head.out")" = "QUORVEL (N" ] || fail "head read '$(cat "$OUT/head.out")'"
  expect_bytes "report (pipe closed early)" src/AB.XRF "$OUT/reference.xrf"
  rm -f src/AB.XRF

  # A FIFO opened for writing while a reader existed, whose only reader is then closed: every
  # console write meets a broken pipe, whatever the timing.
  mkfifo "$OUT/console.fifo"
  # shellcheck disable=SC2094
  exec 3<>"$OUT/console.fifo" 4>"$OUT/console.fifo" 3<&-
  timeout "$TIME_LIMIT" "$TOOL" 'src/AB*.CBL' /T >&4 2>"$OUT/stderr"
  STATUS=$?
  exec 4>&-
  echo "    pipe without a reader: exit status $STATUS"
  expect_status 0
  expect_bytes "report (pipe without a reader)" src/AB.XRF "$OUT/reference.xrf"
  expect_no_temporary
}

# A 10 MB file without a single line end is read as 80-column records like any other file.
case_huge_file_without_line_end() {
  mkdir src
  yes ABCDEFGHIJ | tr -d '\n' | head -c 10000000 >src/ABBIG.CBL
  write_source src/AB1.CBL SUBA
  run_tool 'src/AB*.CBL'
  expect_status 0
  {
    banner
    progress AB1.CBL
    progress ABBIG.CBL
    closing src/AB.XRF
  } >"$OUT/expected.console"
  expect_console 2
  local date
  date=$(report_date src/AB.XRF)
  {
    printf 'src/AB.XRF,%s,002,001\r\n' "$date"
    name_records SUBA
    printf 'AB1     ,1\r\nABBIG   ,\r\n'
  } >"$OUT/expected.xrf"
  expect_bytes src/AB.XRF src/AB.XRF "$OUT/expected.xrf"
  expect_no_temporary
}

# A binary file as a source: no crash, and a report of the right number of CR LF records with
# and without the tag-jump rows.
case_binary_source() {
  mkdir src
  cp "$TOOL" src/BIN.CBL
  write_source src/BOK.CBL SUBA
  local option records
  for option in "" /T; do
    rm -f src/B.XRF
    if [ -n "$option" ]; then
      run_tool 'src/B*.CBL' "$option"
      records=$((109 + 2 * 2))
    else
      run_tool 'src/B*.CBL'
      records=$((9 + 2))
    fi
    echo "    option '${option}': exit status $STATUS"
    if [ "$STATUS" -eq 2 ]; then expect_status 2; else expect_status 0; fi
    local first last
    first=$(head -n 3 "$OUT/console")
    [ "$first" = "$(banner)" ] || fail "the console does not begin with the banner"
    last=$(tail -n 1 "$OUT/console")
    [ "$last" = "$(closing src/B.XRF)" ] || fail "last console line: '$last'"
    grep -aq "^>> BIN.CBL  *is processing\\." "$OUT/console" || fail "no progress line for BIN.CBL"
    [ -f src/B.XRF ] || { fail "no report"; continue; }
    LC_ALL=C grep -q "^src/B\\.XRF,[0-9]\\{6\\},002," src/B.XRF || fail "header: $(head -n 1 src/B.XRF | cat -A)"
    expect_report_shape src/B.XRF "$records"
  done
  expect_no_temporary
}

# A source the process may not read: its not-OPEN line, the other source still read, exit 2.
case_unreadable_source() {
  [ "$(id -u)" -ne 0 ] || skip "running as root: chmod 000 does not stop root reading"
  mkdir src
  write_source src/AB1.CBL SUBA
  write_source src/ABX.CBL SUBB
  chmod 000 src/ABX.CBL
  run_tool 'src/AB*.CBL'
  chmod 644 src/ABX.CBL
  expect_status 2
  {
    banner
    not_open ABX.CBL 9/21
    progress AB1.CBL
    closing src/AB.XRF
  } >"$OUT/expected.console"
  {
    head -n 3 "$OUT/console"
    LC_ALL=C grep -a '^ >>> Terget File' "$OUT/console"
    LC_ALL=C grep -a '^>> ' "$OUT/console"
    tail -n 1 "$OUT/console"
  } >"$OUT/console.grouped"
  expect_bytes console "$OUT/console.grouped" "$OUT/expected.console"
  [ "$(wc -l <"$OUT/console")" -eq 6 ] || fail "console has $(wc -l <"$OUT/console") lines, expected 6"
  local date
  date=$(report_date src/AB.XRF)
  {
    printf 'src/AB.XRF,%s,001,001\r\n' "$date"
    name_records SUBA
    printf 'AB1     ,1\r\n'
  } >"$OUT/expected.xrf"
  expect_bytes src/AB.XRF src/AB.XRF "$OUT/expected.xrf"
  expect_no_temporary
}

# A group in a missing directory, and groups that match nothing but a directory or a hidden
# file: the banner, the not-found line, exit 1, and nothing is written.
case_group_finds_nothing() {
  mkdir -p src/ZZDIR.CBL
  write_source src/AB1.CBL SUBA
  write_source src/.ZZHIDDEN.CBL SUBA
  local group
  for group in 'nosuch/AB*.CBL' 'src/ZZ*.CBL' 'src/.ZZ*.CBL' 'src/*.COB'; do
    tree_listing >"$OUT/before.list"
    run_tool "$group" /T
    echo "    group '$group': exit status $STATUS"
    expect_status 1
    {
      banner
      not_found
    } >"$OUT/expected.console"
    expect_console
    tree_listing >"$OUT/after.list"
    expect_bytes "the tree after '$group'" "$OUT/after.list" "$OUT/before.list"
  done
  expect_no_temporary
}

# make_programs COUNT: src/P001.CBL ... each calling SUBA.
make_programs() {
  local i
  for ((i = 1; i <= $1; i++)); do write_source "src/P$(printf '%03d' "$i").CBL" SUBA; done
}

# The 300th program still fits: every program is read and reported.
case_three_hundred_programs() {
  mkdir src
  make_programs 300
  run_tool 'src/P*.CBL'
  expect_status 0
  local i
  {
    banner
    for ((i = 1; i <= 300; i++)); do progress "$(printf 'P%03d.CBL' "$i")"; done
    closing src/P.XRF
  } >"$OUT/expected.console"
  expect_console 300
  local date
  date=$(report_date src/P.XRF)
  {
    printf 'src/P.XRF,%s,300,001\r\n' "$date"
    name_records SUBA
    for ((i = 1; i <= 300; i++)); do printf 'P%03d    ,1\r\n' "$i"; done
  } >"$OUT/expected.xrf"
  expect_bytes src/P.XRF src/P.XRF "$OUT/expected.xrf"
  expect_no_temporary
}

# The 301st file that opens gets the overflow line on its progress line and no table entry;
# the report holds the other 300; exit 2.
case_three_hundred_and_first_program() {
  mkdir src
  make_programs 301
  run_tool 'src/P*.CBL'
  expect_status 2
  [ "$(wc -l <"$OUT/console")" -eq 306 ] || fail "console has $(wc -l <"$OUT/console") lines, expected 306"
  # The overflowing file is the last one the directory listing delivers.
  local overflow_line last
  overflow_line=$(sed -n '304p' "$OUT/console")
  last=$(printf '%s' "$overflow_line" | sed -n 's/^>> \(P[0-9][0-9][0-9]\.CBL\) .*$/\1/p')
  [ -n "$last" ] || fail "line 304 is not a progress line: '$overflow_line'"
  local i name
  {
    banner
    for ((i = 1; i <= 301; i++)); do
      name=$(printf 'P%03d.CBL' "$i")
      [ "$name" = "$last" ] || progress "$name"
    done
    printf '>> %-33s is processing.>>>>> Internal Table Overflow\r\n' "$last"
    printf ' << complete.\r\n'
    closing src/P.XRF
  } >"$OUT/expected.console"
  expect_console 300
  local date
  date=$(report_date src/P.XRF)
  {
    printf 'src/P.XRF,%s,300,001\r\n' "$date"
    name_records SUBA
    for ((i = 1; i <= 301; i++)); do
      name=$(printf 'P%03d' "$i")
      [ "$name.CBL" = "$last" ] || printf '%-8s,1\r\n' "$name"
    done
  } >"$OUT/expected.xrf"
  expect_bytes src/P.XRF src/P.XRF "$OUT/expected.xrf"
  expect_no_temporary
}

# A group of exactly 50 characters, all but its last part directory names, is searched whole
# (a 51st character is dropped); its report name is cut inside the directory, so no report is
# written and the name-too-long line ends the run with exit 3.
case_group_of_fifty_characters() {
  local directory=first-level-directory/second-level-dir/xyz/
  local group="${directory}AB*.CBL"
  [ ${#group} -eq 50 ] || fail "test setup: the group has ${#group} characters"
  mkdir -p "$directory"
  write_source "${directory}AB1.CBL" SUBA
  write_source "${directory}AB2.CBL" SUBB
  local typed
  for typed in "$group" "${group}X"; do
    tree_listing >"$OUT/before.list"
    run_tool "$typed" /T
    echo "    group of ${#typed} characters: exit status $STATUS"
    expect_status 3
    {
      banner
      progress AB1.CBL
      progress AB2.CBL
      name_too_long "${directory:0:32}"
    } >"$OUT/expected.console"
    expect_console 2
    tree_listing >"$OUT/after.list"
    expect_bytes "the tree" "$OUT/after.list" "$OUT/before.list"
  done
  expect_no_temporary
}

# An output name of exactly 32 characters is written and stands whole in the header; one more
# character of directory cuts ".XRF" to ".XR", and then nothing is written or replaced.
case_output_name_of_thirty_two_characters() {
  local directory=srcdir-with-a-long-name/
  local name=${directory}ABCD.XRF
  [ ${#name} -eq 32 ] || fail "test setup: the name has ${#name} characters"
  mkdir "$directory"
  write_source "${directory}ABCD1.CBL" SUBA
  run_tool "${directory}ABCD*.CBL"
  expect_status 0
  {
    banner
    progress ABCD1.CBL
    closing "$name"
  } >"$OUT/expected.console"
  expect_console
  local date
  date=$(report_date "$name")
  {
    printf '%s,%s,001,001\r\n' "$name" "$date"
    name_records SUBA
    printf 'ABCD1   ,1\r\n'
  } >"$OUT/expected.xrf"
  expect_bytes "$name" "$name" "$OUT/expected.xrf"

  local longer=srcdir-with-a-long-nameX/
  mkdir "$longer"
  write_source "${longer}ABCD1.CBL" SUBA
  printf 'OLD\r\n' >"${longer}ABCD.XR"
  cp "${longer}ABCD.XR" "$OUT/old.xr"
  run_tool "${longer}ABCD*.CBL"
  expect_status 3
  {
    banner
    progress ABCD1.CBL
    name_too_long "${longer}ABCD.XR"
  } >"$OUT/expected.console"
  expect_console
  expect_bytes "${longer}ABCD.XR" "${longer}ABCD.XR" "$OUT/old.xr"
  local entries
  entries=$(cd "$longer" && find . -mindepth 1 -print | LC_ALL=C sort | tr '\n' ' ')
  [ "$entries" = "./ABCD.XR ./ABCD1.CBL " ] || fail "$longer holds: $entries"
  expect_no_temporary
}

# Line numbers keep their last five digits: 99999 stays, 100000 becomes 00000.
case_line_numbers_past_five_digits() {
  mkdir src
  {
    printf '000001 PROCEDURE DIVISION.\r\n'
    local i
    for ((i = 2; i <= 99998; i++)); do printf '000000*\r\n'; done
    printf "099999     CALL 'SUBA'.\r\n"
    printf "100000     CALL 'SUBB'.\r\n"
  } >src/ABL.CBL
  run_tool 'src/AB*.CBL' /T
  expect_status 0
  {
    banner
    progress ABL.CBL
    closing src/AB.XRF
  } >"$OUT/expected.console"
  expect_console
  local date
  date=$(report_date src/AB.XRF)
  {
    printf 'src/AB.XRF,%s,001,002\r\n' "$date"
    name_records SUBA SUBB
    printf 'ABL     ,1,1\r\n'
    for ((i = 1; i <= 100; i++)); do printf '\r\n'; done
    printf 'ABL.CBL        ,99999,00000\r\n'
  } >"$OUT/expected.xrf"
  expect_bytes src/AB.XRF src/AB.XRF "$OUT/expected.xrf"
  expect_no_temporary
}

# ---------------------------------------------------------------------------------------------

CASE_DIR=
OUT=
remove_case_dir() {
  if [ -n "$CASE_DIR" ] && [ -d "$CASE_DIR" ]; then
    chmod -R u+rwx "$CASE_DIR" 2>/dev/null
    rm -rf "$CASE_DIR"
  fi
  CASE_DIR=
}
trap remove_case_dir EXIT

failures=0
run_case() {
  local title=$1 function=$2 result
  CASE_DIR=$(mktemp -d)
  OUT=$CASE_DIR/out
  mkdir "$CASE_DIR/work" "$OUT" || exit 1
  (
    cd "$CASE_DIR/work" || exit 1
    "$function"
    exit "$FAILED"
  )
  result=$?
  remove_case_dir
  case $result in
    0) echo "PASS $title" ;;
    77) echo "SKIP $title" ;;
    *)
      echo "FAIL $title"
      failures=$((failures + 1))
      ;;
  esac
}

run_case "1 FIFO, socket, directory and dangling link are not sources" \
  case_special_entries_are_passed_over
run_case "2 report name that is a directory: 9/21, exit 3" case_report_name_is_a_directory
run_case "3 read-only report directory: 9/21, exit 3, old report kept" \
  case_read_only_report_directory
run_case "4 file-size limit: 9/7, exit 3, old report kept, no SIGXFSZ" case_file_size_limit
run_case "5 closed or broken console: report complete, exit 0" case_closed_or_broken_console
run_case "6 10 MB source without a line end" case_huge_file_without_line_end
run_case "7 binary source: report of the right shape" case_binary_source
run_case "8 unreadable source: not OPEN (9/21), exit 2" case_unreadable_source
run_case "9 group in a missing directory or matching nothing: exit 1" case_group_finds_nothing
run_case "10a 300 programs fit" case_three_hundred_programs
run_case "10b 301st program overflows: exit 2" case_three_hundred_and_first_program
run_case "10c group of 50 characters is searched whole" case_group_of_fifty_characters
run_case "10d output name of 32 characters is written whole" \
  case_output_name_of_thirty_two_characters
run_case "11 line numbers 99999 and 100000" case_line_numbers_past_five_digits

if [ "$failures" -ne 0 ]; then
  echo "$failures case(s) failed"
  exit 1
fi
exit 0
