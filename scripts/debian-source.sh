# Shared by the scripts that build static libraries from Debian's own source
# packages (scripts/windows-libs.sh, scripts/linux-libs.sh); sourced, not run.
# The caller sets:
#   cache  the folder (made already) that holds one prefix per built package
#          and version, locked with lock_cache before anything is built
#   host   the configure --host triplet, or empty for this machine
#   tag    the name its messages start with
# and may set BUILD_STEP (see build_package).

# One build per cache at a time: a second caller waits here until the first
# has finished, then finds its prefixes complete (scripts/test.sh builds the
# caches in the background while other stages run). The lock is held until
# the calling script ends.
lock_cache() {
  exec {cache_lock}>"$cache/.lock"
  flock -w 3600 "$cache_lock" || { echo "$tag: another build holds $cache/.lock" >&2; exit 1; }
}

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
jobs="$(nproc)"

# apt-get source needs source entries. They are made from the machine's own
# binary entries for this release, with the type switched to source, so the
# sources come from the same place as every other package.
source_list=/etc/apt/sources.list.d/kivo-deb-src.sources
ensure_source_entries() {
  local codename tmp
  codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
  tmp="$(mktemp)"
  {
    # One-line format.
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
      [ -f "$f" ] || continue
      grep -E "^[[:space:]]*deb[[:space:]]" "$f" | grep -w -- "$codename[^[:space:]]*" |
        sed -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /' || true
    done
    # deb822 format: copy each stanza of type deb whose suites name the release.
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] && [ "$f" != "$source_list" ] || continue
      awk -v rel="$codename" '
        function flush() {
          if (stanza != "" && isdeb && hasrel && enabled) printf "%s\n", stanza
          stanza = ""; isdeb = 0; hasrel = 0; enabled = 1
        }
        BEGIN { enabled = 1 }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { if ($0 ~ /[[:space:]]deb([[:space:]]|$)/) isdeb = 1; $0 = "Types: deb-src" }
        /^Suites:/ { if (index($0, rel) > 0) hasrel = 1 }
        /^Enabled:[[:space:]]*no/ { enabled = 0 }
        { stanza = stanza $0 "\n" }
        END { flush() }' "$f"
    done
  } > "$tmp"
  if [ ! -s "$tmp" ]; then
    rm -f "$tmp"
    echo "$tag: no apt entries for $codename to take sources from" >&2
    exit 1
  fi
  if ! cmp -s "$tmp" "$source_list" 2>/dev/null; then
    $sudo install -m 0644 "$tmp" "$source_list"
    $sudo apt-get -o DPkg::Lock::Timeout=600 update >&2
  elif ! apt-cache showsrc curl >/dev/null 2>&1 || [ -z "$(apt-cache showsrc curl 2>/dev/null)" ]; then
    $sudo apt-get -o DPkg::Lock::Timeout=600 update >&2
  fi
  rm -f "$tmp"
}

# Highest version of a source package that apt knows.
source_version() {
  local best="" v
  for v in $(apt-cache showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p'); do
    if [ -z "$best" ] || dpkg --compare-versions "$v" gt "$best"; then best="$v"; fi
  done
  [ -n "$best" ] || { echo "$tag: no source package $1" >&2; exit 1; }
  echo "$best"
}

# Unpacks the source package $1 at version $2 into a fresh directory and
# prints the path of its tree.
fetch_source() {
  local work="$cache/src/$1-$2"
  rm -rf "$work"
  mkdir -p "$work"
  (cd "$work" && apt-get source --only-source "$1=$2" >&2)
  find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Builds source package $1 (whose static library lands in a prefix named
# after $2 and the version) with configure arguments $3..., unless that
# prefix is complete already; prints the prefix. $BUILD_STEP, when set, is
# run in the tree instead of a plain "make && make install".
build_package() {
  local package="$1" name="$2" version prefix tree
  shift 2
  version="$(source_version "$package")"
  prefix="$cache/$name-$version"
  if [ ! -f "$prefix/.complete" ]; then
    tree="$(fetch_source "$package" "$version")"
    rm -rf "$prefix"
    (
      cd "$tree"
      autoreconf -fi >&2
      ./configure ${host:+--host=$host} --prefix="$prefix" --disable-shared --enable-static "$@" >&2
      if [ -n "${BUILD_STEP:-}" ]; then
        eval "$BUILD_STEP" >&2
      else
        make -j"$jobs" >&2
        make install >&2
      fi
    )
    rm -rf "$(dirname "$tree")"
    touch "$prefix/.complete"
  fi
  echo "$prefix"
}

# curl with HTTP and HTTPS only, zlib for compressed replies, proxies and
# no other protocol or library, and no roots of its own: kivo says where
# they are. The TLS back end and the resolver come as the arguments; the
# prefix is named after $curl_name (default "curl") and the version. Only
# the library and its headers are built.
build_curl_with() {
  # Debian's last patches name the library after a TLS flavour of its own
  # (libcurl-nss); the code is the same, so it is installed as libcurl.a.
  BUILD_STEP='make -j"$jobs" -C lib && make -C lib install && make -C include install &&
              install -D -m 0644 libcurl.pc "$prefix/lib/pkgconfig/libcurl.pc" &&
              for a in "$prefix"/lib/libcurl-*.a; do cp "$a" "$prefix/lib/libcurl.a"; done' \
  build_package curl "${curl_name:-curl}" \
    --with-zlib \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps \
    --disable-rtsp --disable-dict --disable-telnet --disable-tftp \
    --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-docs \
    --disable-ntlm --disable-ntlm-wb --disable-kerberos-auth --disable-negotiate-auth \
    --without-libssh2 --without-libssh --without-nghttp2 --without-nghttp3 \
    --without-ngtcp2 --without-libidn2 --without-librtmp --without-brotli \
    --without-zstd --without-libpsl --without-libgsasl --without-ca-bundle \
    --without-ca-path --disable-unix-sockets "$@"
}
