# Clean Debian roots for the scripts that build, check or test the project on
# a release of its own (scripts/package, scripts/package-check,
# scripts/test-in-root). Sourced, not run. Needs root (debootstrap, chroot,
# mounts) and Debian's archive, from the address this machine's apt takes it
# from (see root_debian_mirror).
#
#   DEBIAN_MIRROR  another address of Debian's archive
#   ROOT_CACHE     where downloaded packages are kept between roots
#                  (default build/debian-cache in the checkout)
#   KEEP_ROOT=1    keeps a root after its script ends

root_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
root=

# The address of Debian's archive in this machine's apt sources (either
# format: apt itself reads them), so that a root is made through the same
# company mirror or caching proxy as the machine's own packages. The archive
# is the source whose Release file, when apt has fetched it, says "Origin:
# Debian" and "Label: Debian" (the security archive is "Debian-Security",
# other sources name themselves); a mirror passes that file on as it is,
# signed. A source apt has no Release file of yet counts when its suite is
# one of this release's own (bookworm, bookworm-updates, ...), never
# -security. Sources apt reaches through a method debootstrap does not know
# (mirror+, tor+, cdrom:) are passed over. Prints the address, or says why
# there is none and fails.
root_debian_mirror() {
  if [[ -n "${DEBIAN_MIRROR:-}" ]]; then
    echo "$DEBIAN_MIRROR"
    return
  fi
  local codename all known uri suite origin label found=''
  # shellcheck disable=SC1091
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  all=$(apt-get indextargets --no-release-info --format $'$(REPO_URI)\t$(RELEASE)' \
    'Created-By: Packages' 'Target-Of: deb' | awk '!seen[$0]++')
  known=$(apt-get indextargets --format $'$(REPO_URI)\t$(RELEASE)\t$(ORIGIN)\t$(LABEL)' \
    'Created-By: Packages' 'Target-Of: deb' | awk '!seen[$0]++')
  # Those apt has the Release file of first, in apt's order; then the rest.
  while IFS=$'\t' read -r uri suite origin label; do
    [[ "$uri" =~ ^(https?://|file:/) ]] || continue
    if [[ "$origin" == Debian && "$label" == Debian ]]; then
      found=$uri
      break
    fi
  done <<< "$known"
  if [[ -z "$found" ]]; then
    while IFS=$'\t' read -r uri suite; do
      [[ "$uri" =~ ^(https?://|file:/) && -n "$codename" ]] || continue
      awk -F '\t' -v uri="$uri" -v suite="$suite" '$1 == uri && $2 == suite { found = 1 } END { exit !found }' \
        <<< "$known" && continue
      case "$suite" in
        "$codename" | "$codename-updates" | "$codename-backports" | "$codename-proposed-updates")
          found=$uri
          break
          ;;
      esac
    done <<< "$all"
  fi
  if [[ -z "$found" ]]; then
    echo "this machine's apt sources name no Debian archive (a source whose Release file says" \
      "'Origin: Debian' and 'Label: Debian', or one of ${codename:-this release}'s own suites, over" \
      "http, https or file); add one, or name one in DEBIAN_MIRROR" >&2
    return 1
  fi
  echo "${found%/}"
}
root_mirror=$(root_debian_mirror)

# The proxy this machine's apt goes through when its configuration names one
# (Acquire::http::Proxy, Acquire::https::Proxy; "DIRECT" is none): the roots'
# downloads, debootstrap's and their own apt's, go through it too.
root_http_proxy=
root_https_proxy=
root_apt_proxy() {
  local http='' https=''
  eval "$(apt-config shell http Acquire::http::Proxy https Acquire::https::Proxy)"
  [[ "$http" == DIRECT ]] || root_http_proxy=$http
  [[ "$https" == DIRECT ]] || root_https_proxy=$https
}
root_apt_proxy

# Every mount a script makes lives in a private mount namespace of its own,
# so none of them can leak to the machine, whatever happens. Call first:
#   root_private_mounts "$0" "$@"
root_private_mounts() {
  [[ $(id -u) -eq 0 ]] || { echo "$(basename "$1"): needs root (debootstrap, chroot, mounts)" >&2; exit 1; }
  if [[ -z "${ROOT_PRIVATE_MOUNTS:-}" ]]; then
    ROOT_PRIVATE_MOUNTS=1 exec unshare --mount --propagation private "$(realpath "$1")" "${@:2}"
  fi
}

# A minimal root of SUITE at DIR (debootstrap's minbase: essential packages
# and apt), with /proc, /sys and /dev for what runs in it by chroot, and the
# package lists fetched. LOG gets debootstrap's output.
#   root_create SUITE DIR LOG
root_create() {
  local suite=$1 dir=$2 log=$3
  local cache
  cache=$(realpath -m "${ROOT_CACHE:-$root_repo/build/debian-cache}/$suite")
  root=$(realpath -m "$dir")
  rm -rf --one-file-system "$root"
  mkdir -p "$root" "$cache/debootstrap" "$cache/apt/partial"
  if ! env ${root_http_proxy:+http_proxy="$root_http_proxy"} ${root_https_proxy:+https_proxy="$root_https_proxy"} \
    debootstrap --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$root" "$root_mirror" > "$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "debootstrap of $suite failed; the whole log is $log" >&2
    return 1
  fi
  {
    [[ -z "$root_http_proxy" ]] || echo "Acquire::http::Proxy \"$root_http_proxy\";"
    [[ -z "$root_https_proxy" ]] || echo "Acquire::https::Proxy \"$root_https_proxy\";"
  } > "$root/etc/apt/apt.conf.d/00proxy"
  [[ -s "$root/etc/apt/apt.conf.d/00proxy" ]] || rm "$root/etc/apt/apt.conf.d/00proxy"
  mount -t proc proc "$root/proc"
  mount --rbind /sys "$root/sys"
  mount --rbind /dev "$root/dev"
  # What apt downloads in one root serves the next of the same release.
  mount --bind "$cache/apt" "$root/var/cache/apt/archives"
  in_root apt-get -qq update
}

# A command in the root by chroot, with a minimal environment.
in_root() {
  chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"
}

# Runs SCRIPT (a path inside the root) as the root of a mount namespace of
# its own (pivot_root, not chroot: user namespaces, and so the web engine's
# sandbox, cannot be made inside a chroot), with a process namespace of its
# own (ending it ends everything started in it) and a fresh /proc, /tmp,
# /run and /dev/shm. With --net, also a network namespace of its own with
# only the loopback device, so that its servers and displays cannot meet the
# machine's. Further arguments go to SCRIPT.
#   root_isolated [--net] SCRIPT [ARG...]
root_isolated() {
  local net=() lo=
  if [[ "$1" == --net ]]; then
    net=(--net)
    lo=1
    shift
  fi
  unshare --mount --pid --fork --kill-child --propagation private "${net[@]}" sh -c '
    set -e
    root=$1 lo=$2
    shift 2
    [ -z "$lo" ] || ip link set lo up
    mount --rbind "$root" "$root"
    cd "$root"
    umount -l proc 2>/dev/null || true
    mount -t proc proc proc
    mount -t tmpfs -o mode=1777 tmpfs tmp
    mount -t tmpfs -o mode=0755 tmpfs run
    mkdir -p run/lock
    mount -t tmpfs -o mode=1777 tmpfs dev/shm
    mkdir -p .host
    pivot_root . .host
    umount -l /.host
    rmdir /.host
    exec /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
      LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"' sh "$root" "$lo" "$@"
}

# Unmounts everything under the root, deepest first, then deletes it unless
# KEEP_ROOT=1; a root that still has mounts is left in place.
root_remove() {
  [[ -n "$root" && -d "$root" ]] || return 0
  findmnt -rn -o TARGET | grep "^$root/" | sort -r | while read -r m; do umount -l "$m"; done
  if [[ -n $(findmnt -rn -o TARGET | grep "^$root/") ]]; then
    echo "mounts remain under $root; not deleting it" >&2
  elif [[ "${KEEP_ROOT:-0}" != 1 ]]; then
    rm -rf --one-file-system "$root"
  fi
}
