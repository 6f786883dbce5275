#!/usr/bin/env bash
# Prints the Debian mirror to fetch from: QUORBEL_DEBIAN_MIRROR when set, else
# the first http(s) URI that the machine's own apt sources give for the suite
# (deb822 .sources files first, then one-line .list files). A suite that the
# sources do not name (Debian 11 on a Debian 12 machine) is taken from the
# mirror of the machine's own release, since a Debian mirror carries every
# release it still keeps. Fails with a message when there is none. The
# machine's apt configuration is only read.
#
#   scripts/debian-mirror.sh [SUITE]      (default: bookworm)
set -euo pipefail

suite=${1:-bookworm}

from_sources() { # suite
  local suite=$1 f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " suite " ") && enabled != "no")
          for (i = 1; i <= n; i++) if (uri[i] ~ /^https?:\/\//) { print uri[i]; break }
        types = ""; suites = ""; enabled = ""; n = 0
      }
      /^[ \t]*$/ { flush(); next }
      /^[ \t]*#/ { next }
      /^Types:/   { sub(/^Types:[ \t]*/, "");   types = $0 }
      /^Suites:/  { sub(/^Suites:[ \t]*/, "");  suites = $0 }
      /^Enabled:/ { sub(/^Enabled:[ \t]*/, ""); enabled = tolower($0) }
      /^URIs:/    { sub(/^URIs:[ \t]*/, "");    n = split($0, uri, /[ \t]+/) }
      END { flush() }' "$f"
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" |
      awk -v suite="$suite" '$1 == "deb" && $3 == suite && $2 ~ /^https?:\/\// { print $2 }'
  done
}

own=$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null || true)
mirror=${QUORBEL_DEBIAN_MIRROR:-$(from_sources "$suite" | head -n 1)}
if [ -z "$mirror" ] && [ -n "$own" ] && [ "$own" != "$suite" ]; then
  mirror=$(from_sources "$own" | head -n 1)
fi
if [ -z "$mirror" ]; then
  echo "error: no http(s) mirror for $suite in /etc/apt; set QUORBEL_DEBIAN_MIRROR" >&2
  exit 1
fi
echo "$mirror"
