#!/usr/bin/env bash
# scripts/setup against a stand-in apt-get (and dpkg-query and sudo) on the PATH: every package
# looks missing, and each row's apt-get answers "update" as another apt process or a broken
# source list would. Checks what setup then runs, what it says and how it ends.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/qn-tst-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"

cat >"$work/bin/dpkg-query" <<'STAND_IN'
#!/bin/sh
exit 1
STAND_IN
cat >"$work/bin/sudo" <<'STAND_IN'
#!/bin/sh
exec "$@"
STAND_IN
# apt-get: records each call in $APT_CALLS. "update" reports the lists' lock as held by another
# process for the first $LOCKED_UPDATES calls, then fails with $UPDATE_ERROR if set, else succeeds.
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/sh
echo "$*" >>"$APT_CALLS"
case "$1" in
  update)
    n=$(grep -c '^update' "$APT_CALLS")
    if [ "$n" -le "$LOCKED_UPDATES" ]; then
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      echo "E: Unable to lock directory /var/lib/apt/lists/" >&2
      exit 100
    fi
    if [ -n "${UPDATE_ERROR:-}" ]; then
      echo "$UPDATE_ERROR" >&2
      exit 100
    fi ;;
esac
exit 0
STAND_IN
chmod +x "$work/bin/"*

failures=0

# row <name> <locked updates> <update error> <wait limit s> <exit: 0 or 1> <updates: N or N+>
#     <installs> <lines saying it waits> <text the output must hold>
row() {
  local name=$1 calls="$work/calls" out="$work/out" rc problems=()
  : >"$calls"
  PATH="$work/bin:$PATH" APT_CALLS="$calls" LOCKED_UPDATES=$2 UPDATE_ERROR=$3 \
    QN_SETUP_LOCK_WAIT=$4 QN_SETUP_LOCK_POLL=0.2 bash "$root/scripts/setup" >"$out" 2>&1
  rc=$?
  local updates installs waiting
  updates=$(grep -c '^update' "$calls")
  installs=$(grep -c '^install' "$calls")
  waiting=$(grep -c '^setup: waiting' "$out")
  [ "$(( rc != 0 ))" = "$5" ] || problems+=("exit code $rc")
  case "$6" in
    *+) [ "$updates" -ge "${6%+}" ] || problems+=("$updates updates, expected at least ${6%+}") ;;
    *) [ "$updates" = "$6" ] || problems+=("$updates updates, expected $6") ;;
  esac
  [ "$installs" = "$7" ] || problems+=("$installs installs, expected $7")
  [ "$waiting" = "$8" ] || problems+=("$waiting lines saying it waits, expected $8")
  if [ "$8" = 1 ] && ! grep '^setup: waiting' "$out" | grep -qF 'process 4242 (apt-get)'; then
    problems+=("the waiting line does not name the process that holds the lock")
  fi
  grep -qF -- "$9" "$out" || problems+=("the output lacks: $9")
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS: $name"
  else
    failures=$((failures + 1))
    echo "FAIL: $name"
    printf '  - %s\n' "${problems[@]}"
    sed 's/^/  | /' "$out"
  fi
}

row "the lists are locked three times, then free" 3 "" 600 0 4 1 1 \
  "setup: waiting up to 10 minutes for another apt process to finish (/var/lib/apt/lists/lock, held by process 4242 (apt-get))"
error="E: The repository 'http://deb.example bookworm Release' does not have a Release file."
row "update fails for another reason" 0 "$error" 600 1 1 0 0 "$error"
row "the lists stay locked past the wait" 1000000 "" 2 1 2+ 0 1 \
  "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)"
exit $((failures > 0))
