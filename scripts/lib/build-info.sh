# shellcheck shell=bash
# Sourced by scripts/build-release.sh: which Debian packages a release is
# built from, brought up to date before the build and written down after it.
#
#   toolchain_packages COMPILER LIBRARY...
#       adds to build_packages the packages that hold COMPILER, the compiler
#       proper, assembler and linker it runs, and each static LIBRARY (e.g.
#       libssl.a) as COMPILER finds it: what a build with it links in
#   tool_packages COMMAND...
#       adds the packages of other programs the build runs (cmake, ninja)
#   build_source SOURCE_PACKAGE...
#       adds Debian source packages whose code is built into the programs
#       (curl, libsodium, c-ares; see scripts/debian-source.sh)
#   upgrade_build_packages
#       brings every package of build_packages to the version Debian offers
#       now (apt-get update, then install --only-upgrade) and fails unless
#       each one is at its candidate version afterwards
#   match_build_packages BUILDINFO
#       instead, to rebuild a published release: fails unless every package
#       of build_packages is installed at the version BUILDINFO lists
#   write_buildinfo FILE COMMIT VERSION CMAKE_ARGUMENTS...
#       writes the BUILDINFO of the release
#
# BUILDINFO is plain text, one "<field> <value>" a line, sorted within each
# kind, and holds nothing of the machine or the time of the build, so that
# two builds of one commit with the same packages write the same file:
#   commit <git commit>
#   version <kivo version>
#   source-date-epoch <SOURCE_DATE_EPOCH>
#   cmake-argument <argument>            one line per argument given
#   debian <the contents of /etc/debian_version>
#   binary <package>[:<arch>] <version>  each package of build_packages
#   source <package> <version>           each source package built in

build_packages=() build_sources=()
# source_version: the version of a source package that the static library
# builds take.
tag=build-release
# shellcheck source=scripts/debian-source.sh
source "$(dirname "${BASH_SOURCE[0]}")/../debian-source.sh"

# The package that holds FILE (a path or a command), as "name[:arch]".
package_of() {
  local file=$1 path owner
  if [[ "$file" != */* ]]; then file="$(command -v "$file")" || return 1; fi
  path="$(readlink -f "$file")" || return 1
  owner="$(dpkg-query -S "$path" 2>/dev/null | grep -v '^diversion' | head -1)" || true
  # Debian 12 keeps some files under /lib in its records.
  [ -n "$owner" ] || owner="$(dpkg-query -S "${path#/usr}" 2>/dev/null | grep -v '^diversion' | head -1)" || true
  [ -n "$owner" ] || return 1
  printf '%s\n' "${owner%%: *}"
}

add_package_of() {
  local owner
  owner="$(package_of "$1")" || { echo "no Debian package holds $1" >&2; return 1; }
  build_packages+=("$owner")
}

toolchain_packages() {
  local compiler=$1 found prog lib
  shift
  add_package_of "$compiler" || return 1
  for prog in cc1 cc1plus as ld; do
    add_package_of "$("$compiler" -print-prog-name="$prog")" || return 1
  done
  for lib in "$@"; do
    found="$("$compiler" -print-file-name="$lib")"
    [[ "$found" == */* ]] || { echo "$compiler finds no $lib" >&2; return 1; }
    add_package_of "$found" || return 1
  done
}

tool_packages() {
  local tool
  for tool in "$@"; do add_package_of "$tool" || return 1; done
}

build_source() { build_sources+=("$@"); }

unique_packages() { printf '%s\n' "${build_packages[@]}" | sort -u; }

upgrade_build_packages() {
  local sudo="" packages package installed candidate stale=()
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  mapfile -t packages < <(unique_packages)
  echo "bringing ${#packages[@]} packages to Debian's current versions: ${packages[*]}" >&2
  $sudo apt-get -o DPkg::Lock::Timeout=600 update >&2 || { echo "apt-get update failed" >&2; return 1; }
  DEBIAN_FRONTEND=noninteractive $sudo apt-get -o DPkg::Lock::Timeout=600 install -y --only-upgrade \
    --no-install-recommends "${packages[@]}" >&2 || { echo "apt-get install --only-upgrade failed" >&2; return 1; }
  for package in "${packages[@]}"; do
    installed="$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null)" || installed=
    candidate="$(apt-cache policy "$package" | sed -n 's/^ *Candidate: //p')"
    [ -n "$installed" ] && [ "$installed" = "$candidate" ] ||
      stale+=("$package ${installed:-(not installed)}, Debian offers ${candidate:-nothing}")
  done
  if [ ${#stale[@]} -gt 0 ]; then
    printf 'not at the version Debian offers: %s\n' "${stale[@]}" >&2
    return 1
  fi
}

match_build_packages() {
  local file=$1 packages package installed wanted wrong=()
  mapfile -t packages < <(unique_packages)
  for package in "${packages[@]}"; do
    wanted="$(awk -v p="$package" '$1 == "binary" && $2 == p { print $3 }' "$file")"
    installed="$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null)" || installed=
    [ -n "$wanted" ] && [ "$installed" = "$wanted" ] || wrong+=("$package=${wanted:-(not in $file)}")
  done
  if [ ${#wrong[@]} -gt 0 ]; then
    echo "not at the versions of $file; install them first: apt-get install ${wrong[*]}" >&2
    return 1
  fi
}

write_buildinfo() {
  local file=$1 commit=$2 version=$3 argument package source
  shift 3
  {
    echo "commit $commit"
    echo "version $version"
    echo "source-date-epoch ${SOURCE_DATE_EPOCH:-}"
    for argument in "$@"; do echo "cmake-argument $argument"; done
    echo "debian $(cat /etc/debian_version)"
    unique_packages | while IFS= read -r package; do
      echo "binary $package $(dpkg-query -W -f='${Version}' "$package")"
    done
    printf '%s\n' "${build_sources[@]}" | sort -u | while IFS= read -r source; do
      echo "source $source $(source_version "$source")"
    done
  } >"$file"
}
