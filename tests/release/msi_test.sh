#!/usr/bin/env bash
# The MSI as an administrator uses it, under Wine's own msiexec: a silent
# per-user install with SERVER and AUTOSTART=1 (files, server.txt, the Run
# value, the shortcut, the version shown among installed programs, and the
# installed host registering with a relay at that address); an upgrade to a
# newer version while that host runs (it is closed, started again, and
# registers with the same ID; server.txt stays); a removal (no program file,
# no Run value, no shortcut; id.txt and the activity log stay); a malformed
# SERVER (the install fails with its message and leaves nothing behind).
#
# Run inside scripts/wine-run (ctest does: the `msi` test), which holds the
# prefix for this script alone and gives it a display. The packages are
# made here from the built exe and DLL, unsigned (signing is package_test).
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -n ${DISPLAY:-} && -n ${WINEPREFIX:-} ]] || fail "run me through scripts/wine-run --cmd"

# wait_for WHAT LIMIT COMMAND...: until COMMAND succeeds; LIMIT seconds is
# only how long before giving up.
wait_for() {
  local what=$1 limit=$2 deadline
  shift 2
  deadline=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < deadline)) || fail "$what (waited ${limit}s)"
    sleep 0.2
  done
}

# ---- the packages -------------------------------------------------------
version=$(sed -nE 's/^project\(velmora VERSION ([0-9]+\.[0-9]+\.[0-9]+).*/\1/p' "$root/CMakeLists.txt")
newer=${version%.*}.$((${version##*.} + 1))
# the icon's writer is a native program (the package uses it too)
(cd "$root" && { [[ -f build/native/build.ninja ]] || cmake --preset native >/dev/null; } &&
  cmake --build --preset native --target icon_file >/dev/null)
mkdir "$work/files"
cp "$root/build/windows/VelmoraHost.exe" "$root/build/windows/VelmoraSetup.dll" "$work/files/"
"$root/build/native/tools/icon_file/icon_file" "$work/files/VelmoraHost.ico"
"$root/scripts/make-msi" "$work/files" "$version" "$work/old.msi"
"$root/scripts/make-msi" "$work/files" "$newer" "$work/new.msi"
product_code() { msiinfo export "$1" Property | awk -F'\t' '$1 == "ProductCode" {print $2}' | tr -d '\r'; }
old_code=$(product_code "$work/old.msi")
new_code=$(product_code "$work/new.msi")

# ---- the prefix ----------------------------------------------------------
export WINEDEBUG=-all
# One wineserver for the whole run: a new one would start the programs of
# the Run key, and this test decides itself when the host runs.
wineserver -p
winvar() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
unix() { winepath -u "$1" 2>/dev/null; }
local_appdata=$(winvar LOCALAPPDATA)
dir=$(unix "$local_appdata\\Programs\\Velmora")
config=$(unix "$(winvar APPDATA)\\velmora")
shortcut=$(unix "$(winvar APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Velmora.lnk")
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# Windows lists a per-user product under the user's hive, Wine under the
# machine's: either counts.
uninstall_keys=('HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall'
  'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall')
[[ -n $dir && -n $config ]] || fail "the prefix's folders"

run_value() { wine reg query "$run_key" /v VelmoraHost 2>/dev/null | tr -d '\r' | awk '/VelmoraHost/ {sub(/.*REG_SZ[ \t]+/, ""); print}'; }
display_version() {
  local key
  for key in "${uninstall_keys[@]}"; do
    wine reg query "$key\\$1" /v DisplayVersion 2>/dev/null | tr -d '\r' | awk '/DisplayVersion/ {print $NF}'
  done
}
installed() { [[ -n $(display_version "$1") ]]; }
msiexec() {
  local rc=0
  wine msiexec "$@" >/dev/null 2>&1 || rc=$?
  return "$rc"
}
host_pids() { pgrep -f 'Programs.Velmora.VelmoraHost\.exe' || true; }
no_host() { [[ -z $(host_pids) ]]; }

# Nothing of an earlier, interrupted run: neither version installed, no
# host running from the install folder.
clean() {
  local pid
  for pid in $(host_pids); do kill "$pid" 2>/dev/null || true; done
  msiexec /x "$work/new.msi" /qn || true
  msiexec /x "$work/old.msi" /qn || true
  wine reg delete "$run_key" /v VelmoraHost /f >/dev/null 2>&1 || true
  rm -rf "$dir"
}
relay_pid=""
made_log=""
finish() {
  clean
  [[ -z $made_log ]] || rm -f "$made_log"
  [[ -z $relay_pid ]] || kill "$relay_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT
clean

# ---- a relay that writes down every host's registration ----------------
cat >"$work/relay.py" <<'PY'
import asyncio, sys, websockets

log = open(sys.argv[1], "a", buffering=1)

async def host(ws, path=None):
    try:
        log.write(await ws.recv() + "\n")
        async for _ in ws:
            pass
    except websockets.ConnectionClosed:
        pass

async def main():
    async with websockets.serve(host, "127.0.0.1", 0) as server:
        print(server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

asyncio.run(main())
PY
: >"$work/registrations"
/usr/bin/python3 "$work/relay.py" "$work/registrations" >"$work/relay.port" 2>"$work/relay.err" &
relay_pid=$!
wait_for "the test relay to listen" 30 test -s "$work/relay.port"
port=$(cat "$work/relay.port")
registrations() { grep -c '"role":"host"' "$work/registrations" || true; }
registered() { (($(registrations) >= $1)); }
last_id() { grep '"role":"host"' "$work/registrations" | tail -n1 | sed -E 's/.*"id":"([^"]*)".*/\1/'; }

# ---- install: per user, silent, SERVER and AUTOSTART=1 ------------------
server="http://127.0.0.1:$port"
msiexec /i "$work/old.msi" /qn SERVER="$server" AUTOSTART=1 /l*v "$work/install.log" ||
  fail "install: $(tail -n 20 "$work/install.log")"
[[ -f $dir/VelmoraHost.exe ]] || fail "no VelmoraHost.exe in $dir"
cmp -s "$dir/VelmoraHost.exe" "$work/files/VelmoraHost.exe" || fail "the installed exe is not the built one"
[[ $(cat "$dir/server.txt") == "$server" ]] || fail "server.txt: $(cat "$dir/server.txt" 2>&1)"
[[ $(ls "$dir") == $'VelmoraHost.exe\nserver.txt' ]] || fail "install folder: $(ls "$dir")"
[[ $(run_value) == "\"$local_appdata\\Programs\\Velmora\\VelmoraHost.exe\" -tray" ]] || fail "Run value: $(run_value)"
[[ -f $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
# The version among installed programs is the exe's own (its version
# information's ProductVersion string).
exe_version=$(/usr/bin/python3 - "$dir/VelmoraHost.exe" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
for start in (0, 1):
    m = re.search(r"ProductVersion\0+([0-9.]+)", data[start:].decode("utf-16-le", "replace"))
    if m:
        print(m.group(1))
        break
PY
)
[[ -n $exe_version && $(display_version "$old_code") == "$exe_version" ]] ||
  fail "installed programs show $(display_version "$old_code"), the exe says $exe_version"

# The installed host, started as Windows would start it, registers there.
wine "$local_appdata\\Programs\\Velmora\\VelmoraHost.exe" -tray >/dev/null 2>&1 &
wait_for "the installed host to register" 60 registered 1
first_id=$(last_id)
[[ $first_id =~ ^[0-9]{9}$ ]] || fail "registration: $(cat "$work/registrations")"
wait_for "id.txt" 30 test -f "$config/id.txt"
[[ $(cat "$config/id.txt") == "$first_id" ]] || fail "id.txt holds $(cat "$config/id.txt"), the host said $first_id"

# ---- upgrade while the host runs, without SERVER ------------------------
msiexec /i "$work/new.msi" /qn /l*v "$work/upgrade.log" ||
  fail "upgrade: $(tail -n 20 "$work/upgrade.log")"
installed "$old_code" && fail "the older version is still installed"
[[ $(display_version "$new_code") == "$newer" ]] || fail "after the upgrade: $(display_version "$new_code")"
[[ $(cat "$dir/server.txt") == "$server" ]] || fail "server.txt after the upgrade: $(cat "$dir/server.txt" 2>&1)"
[[ -n $(run_value) ]] || fail "the Run value went with the upgrade"
# The running host was closed and started again: the same ID registers anew.
wait_for "the restarted host to register" 60 registered 2
[[ $(last_id) == "$first_id" ]] || fail "the ID changed with the upgrade: $first_id, then $(last_id)"
[[ $(host_pids | wc -l) == 1 ]] || fail "hosts running after the upgrade: $(host_pids | wc -l)"

# ---- removal -------------------------------------------------------------
# The user's activity log, whatever it holds, is theirs: it stays as it is.
# (One made here for want of any goes again at the end.)
if [[ ! -s $config/activity.log ]]; then
  echo "$(date '+%Y-%m-%d %H:%M:%S')  kept by the removal" >>"$config/activity.log"
  made_log=$config/activity.log
fi
log_sum=$(sha256sum <"$config/activity.log")
msiexec /x "$work/new.msi" /qn /l*v "$work/remove.log" || fail "removal failed"
wait_for "the host to end" 30 no_host
installed "$new_code" && fail "still among installed programs"
[[ ! -e $dir ]] || fail "left in the install folder: $(ls -A "$dir")"
[[ -z $(run_value) ]] || fail "the Run value stayed: $(run_value)"
[[ ! -e $shortcut ]] || fail "the shortcut stayed"
[[ $(cat "$config/id.txt") == "$first_id" ]] || fail "id.txt did not survive the removal"
[[ $(sha256sum <"$config/activity.log") == "$log_sum" ]] || fail "the activity log did not survive the removal"

# ---- a malformed SERVER: refused with its message, nothing left ---------
bad="relay example:80"
rc=0
msiexec /i "$work/old.msi" /qn SERVER="$bad" AUTOSTART=1 /l*v "$work/bad.log" || rc=$?
# ERROR_INSTALL_FAILURE (1603), as much of it as a Unix exit status holds
[[ $rc == $((1603 % 256)) ]] || fail "a malformed SERVER gave $rc"
grep -aqF "SERVER=\"$bad\": " "$work/bad.log" || fail "the log does not say what was wrong with SERVER"
installed "$old_code" && fail "a refused install is among installed programs"
[[ ! -e $dir ]] || fail "a refused install left $(ls -A "$dir")"
[[ -z $(run_value) ]] || fail "a refused install left the Run value"

echo "msi: install, register, upgrade, removal and a refused SERVER check out"
