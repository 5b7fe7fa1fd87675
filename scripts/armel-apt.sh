#!/usr/bin/env bash
# Runs an apt command (apt-get or apt-cache) against Debian 12's (bookworm's)
# armel packages through a private configuration under build/apt-armel: its
# own copy of this machine's package sources with their suites turned into
# bookworm's, whatever this machine runs, its own lists, cache and an empty
# status file, armel as its only architecture. Bookworm is the last Debian
# whose armel SDL 1.2 is the classic library with the framebuffer console.
# Nothing of this machine's dpkg or apt state is read or changed, so no
# foreign architecture is added to it and no root is needed. The lists are
# fetched on first use, when the machine's sources change, and once a day.
#
# usage: scripts/armel-apt.sh apt-get|apt-cache ARGS...
#   e.g. scripts/armel-apt.sh apt-get download busybox-static
#        APT_ARMEL=DIR to keep the configuration elsewhere (default build/apt-armel)
#        APT_ARMEL_SUITE=NAME for another Debian release (default bookworm)
#        APT_ARMEL_DEB_SRC=1 to serve the release's source packages too (apt-get source)
set -euo pipefail
source "$(dirname "$0")/command_line.sh"
answer_help "usage: scripts/armel-apt.sh apt-get|apt-cache ARGS...   run apt on Debian's armel packages, privately (APT_ARMEL=DIR, default build/apt-armel; APT_ARMEL_SUITE, APT_ARMEL_DEB_SRC)" "$@"
{ [ $# -ge 1 ] && case $1 in apt-get | apt-cache) ;; *) false ;; esac; } ||
  refuse "runs apt-get or apt-cache, not '${1:-nothing}'"
dir=$(realpath -m "${APT_ARMEL:-$(dirname "$0")/../build/apt-armel}")
conf=$dir/apt.conf

suite=${APT_ARMEL_SUITE:-bookworm}

# The machine's sources as they are now (mirror, keys, proxies), each suite
# named after this machine's release turned into the same suite of $suite:
# on Debian 13, trixie-security becomes bookworm-security. Types stay as they
# are; apt skips what has no armel.
# shellcheck disable=SC1091  # the machine's own file
release=$( (. /etc/os-release && echo "${VERSION_CODENAME:-}") 2>/dev/null || true)
sources=$dir/sources.list.d
mkdir -p "$dir/state/lists/partial" "$dir/cache/archives/partial" "$sources.new"
: > "$dir/sources.list"
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ -f "$f" ] || continue
  sed -E "${release:+/^(Suites:|deb(-src)?[[:space:]])/ s/\b$release(-[a-z-]+)?\b/$suite\1/g}" "$f" \
    > "$sources.new/$(basename "$f" | sed 's/^sources\.list$/host.list/')"
done
# APT_ARMEL_DEB_SRC=1: the release's source packages too (apt-get source), in a
# list of their own; such a configuration is best kept in a folder of its own.
if [ -n "${APT_ARMEL_DEB_SRC:-}" ]; then
  for suites in "debian:$suite $suite-updates" "debian-security:$suite-security"; do
    printf 'Types: deb-src\nURIs: http://deb.debian.org/%s\nSuites: %s\nComponents: main\n' "${suites%%:*}" "${suites#*:}"
    printf 'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n'
  done > "$sources.new/$suite-src.sources"
fi
changed=
diff -rq "$sources" "$sources.new" >/dev/null 2>&1 || changed=1
rm -rf "$sources" && mv "$sources.new" "$sources"
[ -e "$dir/state/status" ] || : > "$dir/state/status"

cat > "$conf" <<EOF
APT::Architecture "armel";
APT::Architectures { "armel"; };
Dir::State "$dir/state";
Dir::State::status "$dir/state/status";
Dir::Cache "$dir/cache";
Dir::Etc::SourceList "$dir/sources.list";
Dir::Etc::SourceParts "$sources";
Acquire::Languages "none";
// Fetch as the calling user: apt's own user may not reach a folder under a
// private home, and nothing here needs the machine's privileges.
APT::Sandbox::User "$(id -un)";
EOF

stamp=$dir/state/updated
if [ -n "$changed" ] || [ ! -e "$stamp" ] || [ -n "$(find "$stamp" -mmin +1440)" ]; then
  apt-get -c "$conf" update -qq
  : > "$stamp"
fi
command=$1
shift
exec "$command" -c "$conf" "$@"
