# Debian's own source packages, fetched through a private deb-src list: sourced
# by scripts/windows.sh and scripts/imgui-linux.sh. The caller sets CACHE (the
# folder holding apt/ and downloads/) and ME (its name, for messages).
#
# The deb-src entries point at the archive that apt already uses; lists and
# caches live in the cache folder, so the machine's own apt state is never
# touched. Most sources come from bookworm (with its updates and security
# suites); a library whose bookworm files the archive does not serve may fall
# back to trixie when it keeps the same interface.

say() { printf '== %s\n' "$*"; }
die() { printf '%s: %s\n' "$ME" "$*" >&2; exit 1; }
# The Debian version of an installed package.
installed_version() { dpkg-query -W -f='${Version}' "$1"; }

# "URI SUITE" for every bookworm suite in apt's configuration, both formats.
archive_entries() {
  {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [[ -f $f ]] || continue
      awk '$1 == "deb" { i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ } print $i, $(i + 1) }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
      [[ -f $f ]] || continue
      awk 'BEGIN { RS = ""; FS = "\n" }
        { types = uris = suites = ""; enabled = 1
          for (j = 1; j <= NF; j++) {
            if ($j ~ /^Types:/) types = $j
            if ($j ~ /^URIs:/) uris = $j
            if ($j ~ /^Suites:/) suites = $j
            if ($j ~ /^Enabled:[ \t]*no/) enabled = 0
          }
          if (enabled && types ~ /[ \t]deb([ \t]|$)/) {
            n = split(uris, u, /[ \t]+/); m = split(suites, s, /[ \t]+/)
            for (a = 2; a <= n; a++) for (b = 2; b <= m; b++) print u[a], s[b]
          } }' "$f"
    done
  } | awk '$2 ~ /^bookworm(-updates|-security)?$/' | sort -u
}

write_source_lists() {
  local entries keyring=""
  entries=$(archive_entries)
  [[ -n $entries ]] || die "apt's sources name no bookworm suite; the libraries come from Debian 12's source packages"
  [[ -f /usr/share/keyrings/debian-archive-keyring.gpg ]] &&
    keyring="[signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] "
  mkdir -p "$CACHE/apt/bookworm/lists/partial" "$CACHE/apt/trixie/lists/partial"
  awk -v k="$keyring" '{ print "deb-src " k $1 " " $2 " main" }' <<<"$entries" >"$CACHE/apt/bookworm/sources.list"
  awk -v k="$keyring" '$2 == "bookworm" { print "deb-src " k $1 " trixie main"; exit }' <<<"$entries" \
    >"$CACHE/apt/trixie/sources.list"
}

# apt-get (or apt_tool PROGRAM RELEASE: another of apt's programs) with the
# private list RELEASE (bookworm or trixie).
apt_tool() {
  local program=$1 dir=$CACHE/apt/$2
  shift 2
  local sandbox=()
  [[ $(id -u) -eq 0 ]] && sandbox=(-o APT::Sandbox::User=root)
  "$program" -o Dir::Etc::sourcelist="$dir/sources.list" -o Dir::Etc::sourceparts=/dev/null \
    -o Dir::State::Lists="$dir/lists" -o Dir::Cache="$dir/cache" "${sandbox[@]}" "$@"
}
apt_src() { apt_tool apt-get "$@"; }

# update_source_lists [RELEASE...]: bookworm and trixie unless named.
update_source_lists() {
  say "Debian source lists"
  write_source_lists
  local releases=("$@") release
  ((${#releases[@]})) || releases=(bookworm trixie)
  for release in "${releases[@]}"; do
    mkdir -p "$CACHE/apt/$release/cache/archives/partial"
    local log=$CACHE/apt/$release/update.log refreshed=1
    apt_src "$release" update -qq >"$log" 2>&1 || refreshed=0
    # An archive that cannot be reached is only a warning to apt.
    grep -q 'Failed to fetch' "$log" && refreshed=0
    if ((!refreshed)); then
      if compgen -G "$CACHE/apt/$release/lists/*Sources*" >/dev/null; then
        echo "$ME: could not refresh the $release source lists (see $CACHE/apt/$release/update.log); using the ones from before" >&2
      else
        cat "$CACHE/apt/$release/update.log" >&2
        die "could not read the $release source lists from the Debian archive"
      fi
    fi
  done
}

# The newest version of source package NAME in RELEASE (with its epoch, which
# apt wants when a version is named), or nothing.
source_version() {
  local newest="" version
  while read -r version; do
    if [[ -z $newest ]] || dpkg --compare-versions "$version" gt "$newest"; then newest=$version; fi
  done < <(apt_tool apt-cache "$2" showsrc --only-source "$1" 2>/dev/null | awk '$1 == "Version:" { print $2 }')
  printf '%s\n' "$newest"
}

# Files of NAME=VERSION in RELEASE as the archive lists them, one a line.
source_files() {
  apt_src "$3" source --print-uris -qq "$1=$2" 2>/dev/null | awk '{ print $2 }'
}

# Downloads NAME=VERSION from RELEASE into its own folder and prints that
# folder. Files the archive does not serve are named in a note; whether the
# rest is enough is up to unpack_source.
download_source() {
  local name=$1 version=$2 release=$3
  local dir=$CACHE/downloads/${name}_$version
  mkdir -p "$dir"
  if [[ ! -f $dir/.complete ]]; then
    (cd "$dir" && apt_src "$release" source --download-only -qq "$name=$version" >download.log 2>&1) || true
    local missing=()
    local file
    while read -r file; do
      [[ -f $dir/$file ]] || missing+=("$file")
    done < <(source_files "$name" "$version" "$release")
    if [[ ${#missing[@]} -eq 0 ]]; then
      touch "$dir/.complete"
    else
      echo "$ME: the Debian archive does not serve ${missing[*]} ($name $version from $release)" >&2
    fi
  fi
  printf '%s\n' "$dir"
}

# Unpacks the downloaded source into DEST: with Debian's changes applied when
# the whole source package was served, else the upstream tarball as it is.
# Fails when not even the tarball is there.
unpack_source() {
  local dir=$1 dest=$2
  rm -rf "$dest"
  local dsc
  dsc=$(compgen -G "$dir/*.dsc" | head -n 1 || true)
  if [[ -f $dir/.complete && -n $dsc ]]; then
    dpkg-source --no-check -x "$dsc" "$dest" >/dev/null
    return 0
  fi
  local tarball
  tarball=$(compgen -G "$dir/*.orig.tar.*" | grep -v '\.asc$' | head -n 1 || true)
  [[ -n $tarball ]] || return 1
  echo "$ME: building $(basename "$tarball") without Debian's packaging (not served)" >&2
  mkdir -p "$dest"
  tar -xf "$tarball" -C "$dest" --strip-components=1
}

# fetch NAME [FALLBACK_RELEASE]: sets SRC_VERSION and SRC_DIR (the download
# folder) for the bookworm source of NAME, or the fallback's when bookworm's
# upstream tarball cannot be had.
fetch() {
  local name=$1 fallback=${2:-}
  SRC_VERSION=$(source_version "$name" bookworm)
  [[ -n $SRC_VERSION ]] || die "no source package $name in bookworm"
  SRC_DIR=$(download_source "$name" "$SRC_VERSION" bookworm)
  if has_upstream_tarball "$SRC_DIR"; then
    return 0
  fi
  [[ -n $fallback ]] || die "the Debian archive does not serve the upstream tarball of $name $SRC_VERSION; nothing to build it from"
  local version
  version=$(source_version "$name" "$fallback")
  [[ -n $version ]] || die "no source package $name in $fallback either"
  echo "$ME: using $name $version from $fallback instead of $SRC_VERSION (same interface)" >&2
  SRC_VERSION=$version
  SRC_DIR=$(download_source "$name" "$SRC_VERSION" "$fallback")
  has_upstream_tarball "$SRC_DIR" ||
    die "the Debian archive serves the upstream tarball of $name neither for bookworm nor for $fallback"
}

has_upstream_tarball() { compgen -G "$1/*.orig.tar.*" | grep -q -v '\.asc$'; }