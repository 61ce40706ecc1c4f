#!/usr/bin/env bash
# The clean roots take Debian's archive from the address this machine's apt
# uses (scripts/lib/root.bash, root_debian_mirror): each case is a set of apt
# sources, in either format, with or without the Release files apt would
# have fetched, read by apt itself (APT_CONFIG points it at them).
#   debian-mirror.sh
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck disable=SC1091
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
failed=0

# A case's apt: its one-line sources.list and sources.list.d are what the
# case writes into $dir; its package lists start empty.
new_case() {
  dir=$work/$1
  mkdir -p "$dir/sources.list.d" "$dir/lists"
  : > "$dir/sources.list"
  cat > "$dir/apt.conf" <<EOF
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$dir/sources.list.d";
Dir::State::Lists "$dir/lists";
EOF
}

# What apt keeps of an update of SUITE at URI (with its trailing slash): the
# Release file saying ORIGIN and LABEL, and an empty package list of main.
fetched() {
  local uri=$1 suite=$2 origin=$3 label=$4 name
  name=$(sed -e 's|^[a-z]*://||' -e 's|/$||' -e 's|/|_|g' <<< "$uri")_dists_${suite}
  printf 'Origin: %s\nLabel: %s\nSuite: %s\nCodename: %s\n' "$origin" "$label" "$suite" "$suite" \
    > "$dir/lists/${name}_InRelease"
  : > "$dir/lists/${name}_main_binary-$(dpkg --print-architecture)_Packages"
}

# What root.bash takes with the case's apt: the address, or the failure's
# message after "fails:".
taken() {
  APT_CONFIG=$dir/apt.conf bash -c 'set -euo pipefail; . "$1/scripts/lib/root.bash"; echo "$root_mirror"' \
    sh "$repo" 2> "$dir/stderr" || echo "fails: $(cat "$dir/stderr")"
}

expect() {
  local why=$1 want=$2 got
  got=$(taken)
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: $why: took '$got', expected '$want'"
    failed=1
  fi
}

new_case deb822
cat > "$dir/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: http://mirror.corp.example/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://mirror.corp.example/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
fetched http://mirror.corp.example/debian/ "$codename" Debian Debian
fetched http://mirror.corp.example/debian-security/ "$codename-security" Debian Debian-Security
expect "deb822 sources, as Debian 12 and 13 install them" http://mirror.corp.example/debian

new_case one-line
cat > "$dir/sources.list" <<EOF
# the security archive comes first here
deb http://security.corp.example/debian-security $codename-security main
deb [arch=amd64] http://apt-cache.corp.example:3142/debian $codename main contrib
deb-src http://apt-cache.corp.example:3142/debian $codename main
EOF
fetched http://security.corp.example/debian-security/ "$codename-security" Debian Debian-Security
fetched http://apt-cache.corp.example:3142/debian/ "$codename" Debian Debian
expect "one-line sources, through a caching proxy's address" http://apt-cache.corp.example:3142/debian

new_case third-party-first
cat > "$dir/sources.list" <<EOF
deb https://packages.example.org/php $codename main
deb http://ftp.example.net/debian $codename main
EOF
fetched https://packages.example.org/php/ "$codename" packages.example.org PHP
fetched http://ftp.example.net/debian/ "$codename" Debian Debian
expect "another project's source of the same suite, before the archive" http://ftp.example.net/debian

new_case not-fetched
cat > "$dir/sources.list" <<EOF
deb http://security.corp.example/debian-security $codename-security main
deb https://packages.example.org/php $codename main
deb http://mirror.corp.example/debian $codename-updates main
EOF
fetched https://packages.example.org/php/ "$codename" packages.example.org PHP
expect "no Release files yet: the first of this release's own suites apt knows nothing else of" \
  http://mirror.corp.example/debian

new_case disabled
cat > "$dir/sources.list.d/debian.sources" <<EOF
Types: deb
URIs: http://old.example/debian
Suites: $codename
Components: main
Enabled: no

Types: deb
URIs: http://new.example/debian
Suites: $codename
Components: main
EOF
expect "an entry apt does not use" http://new.example/debian

new_case unknown-method
cat > "$dir/sources.list" <<EOF
deb mirror+file:/etc/apt/mirrors.txt $codename main
deb cdrom:[Debian GNU/Linux]/ $codename main
deb http://deb.example/debian $codename main
EOF
expect "methods debootstrap does not have" http://deb.example/debian

new_case none
cat > "$dir/sources.list" <<EOF
deb http://security.corp.example/debian-security $codename-security main
deb-src http://deb.example/debian $codename main
deb https://packages.example.org/php $codename main
EOF
fetched http://security.corp.example/debian-security/ "$codename-security" Debian Debian-Security
fetched https://packages.example.org/php/ "$codename" packages.example.org PHP
got=$(taken)
if [[ "$got" != "fails: "*"apt sources name no Debian archive"*DEBIAN_MIRROR* ]]; then
  echo "FAIL: only security, source packages and another project: took '$got', expected the failure"
  failed=1
fi
if APT_CONFIG=$dir/apt.conf bash -c 'set -euo pipefail; . "$1/scripts/lib/root.bash"; echo reached' sh "$repo" \
  2> /dev/null | grep -q reached; then
  echo "FAIL: a script sourcing root.bash goes on without an archive"
  failed=1
fi
got=$(DEBIAN_MIRROR=http://chosen.example/debian taken)
if [[ "$got" != http://chosen.example/debian ]]; then
  echo "FAIL: DEBIAN_MIRROR: took '$got'"
  failed=1
fi

# The proxy apt goes through, from its configuration, for the roots too.
new_case proxy
echo "deb http://deb.example/debian $codename main" > "$dir/sources.list"
cat >> "$dir/apt.conf" <<EOF
Acquire::http::Proxy "http://proxy.corp.example:3128";
Acquire::https::Proxy "DIRECT";
EOF
got=$(APT_CONFIG=$dir/apt.conf bash -c 'set -euo pipefail; . "$1/scripts/lib/root.bash"
  echo "$root_mirror http=$root_http_proxy https=$root_https_proxy"' sh "$repo")
if [[ "$got" != "http://deb.example/debian http=http://proxy.corp.example:3128 https=" ]]; then
  echo "FAIL: apt's proxy, and DIRECT for https: took '$got'"
  failed=1
fi

(( failed == 0 )) && echo "the archive's address taken from apt's sources in every case"
exit "$failed"
