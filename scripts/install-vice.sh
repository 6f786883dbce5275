#!/usr/bin/env bash
# Installs Debian's `vice` (the emulator x64sc/x64 and the tune player vsid),
# which the end-to-end tests run for real. It lives in bookworm's contrib
# section, which the machine's apt sources may not list: apt-get runs with a
# source list and package lists of this script's own, in a temporary folder,
# so /etc/apt is only read, never changed. That list is the machine's own
# sources (their suites, updates and security fixes resolve the dependencies
# as usual) plus contrib of bookworm from the mirror the machine already uses
# for bookworm (scripts/debian-mirror.sh; QUORBEL_DEBIAN_MIRROR overrides
# it). dpkg itself installs into the system as any install does. Does nothing
# when vice is installed.
# Uses sudo when not run as root.
set -euo pipefail

suite=bookworm
package=vice

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
  exit 0
fi

started=$(date +%s.%N)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

mirror=$("$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh" "$suite")

work=$(mktemp -d "${TMPDIR:-/tmp}/quorbel-apt-XXXXXX")
# apt-get, run as root, leaves files of root's in it.
trap '$sudo rm -rf "$work"' EXIT
# apt's download user (_apt) must reach the folders inside; apt itself hands
# it the partial/ folders it downloads into.
chmod 755 "$work"
mkdir -p "$work/sources.list.d" "$work/lists/partial" "$work/cache/archives/partial"

# The machine's sources, linked as they are, and contrib beside them.
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  if [ -f "$f" ]; then ln -s "$f" "$work/sources.list.d/"; fi
done
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
signed=""
[ -f "$keyring" ] && signed="[signed-by=$keyring] "
echo "deb $signed$mirror $suite contrib" >"$work/sources.list.d/quorbel-contrib.list"
machine_list=/etc/apt/sources.list
[ -f "$machine_list" ] || machine_list=/dev/null

# The machine's current package lists as a start: the update then fetches
# only what changed since, and contrib's list.
for f in /var/lib/apt/lists/*; do
  if [ -f "$f" ] && [ "$(basename "$f")" != lock ]; then cp -p "$f" "$work/lists/"; fi
done

apt_private=(
  -o Dir::Etc::SourceList="$machine_list"
  -o Dir::Etc::SourceParts="$work/sources.list.d"
  -o Dir::State::Lists="$work/lists"
  -o Dir::Cache="$work/cache"
  -o DPkg::Lock::Timeout=600
)

echo "installing: $package (from $suite contrib, through a private source list)"
$sudo apt-get "${apt_private[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${apt_private[@]}" install -y -qq \
  --no-install-recommends "$package"
awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "vice installed in %.1f s\n", b - a }'
