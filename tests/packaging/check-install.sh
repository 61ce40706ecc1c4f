#!/usr/bin/env bash
# `cmake --install` into a scratch DESTDIR: exactly the files a user needs,
# and they fit together (the entry starts the installed program, names the
# installed icon, and every icon is as large as the folder it sits in says).
#   check-install.sh BUILD_DIR EXPECTED_LIST
set -euo pipefail
build=$1
expected=$2
prefix=/usr
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dest=$work/root

DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" > /dev/null
root="$dest$prefix"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

if ! diff -u "$expected" <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) \
     > "$work/files.diff"; then
  fail "installed files differ from $expected (- expected, + installed):"
  cat "$work/files.diff"
fi
if [[ -n $(find "$dest" -mindepth 1 -maxdepth 1 ! -path "$dest$prefix") ]]; then
  fail "something was installed outside the prefix $prefix"
fi

entry="$root/share/applications/com.kestrandllc.orvanel.desktop"
value() { sed -n "s/^$1=//p" "$entry"; }
exec_line=$(value Exec)
[[ -x "$root/bin/${exec_line%% *}" ]] || fail "Exec=$exec_line names no installed program"
icon=$(value Icon)
shopt -s nullglob
icons=("$root"/share/icons/hicolor/*/apps/"$icon".png)
(( ${#icons[@]} > 0 )) || fail "Icon=$icon names no installed icon"

# The program loads its web engine module from a path relative to its own
# folder, compiled in: the module must be there.
module=$(grep -a -o '[^[:cntrl:]]*orvanel-webkit\.so' "$root/bin/orvanel-desktop" | grep -v '^/' | head -1 || true)
[[ -n $module && -f "$root/bin/$module" ]] || fail "the program's web engine module '$module' is not installed beside it"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
for png in "${icons[@]}"; do
  folder=$(basename "$(dirname "$(dirname "$png")")")
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1*16777216 + $2*65536 + $3*256 + $4, $5*16777216 + $6*65536 + $7*256 + $8 }')
  [[ "${w}x${h}" == "$folder" ]] || fail "$png is ${w}x${h}, its folder says $folder"
done

(( failed == 0 )) && echo "installed as expected:" && sed 's/^/  /' "$expected"
exit "$failed"
