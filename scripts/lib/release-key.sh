# shellcheck shell=bash
# Sourced by the scripts that sign releases (scripts/release.sh,
# scripts/sign-release.sh): the release key opened once, then any number of
# signatures without asking again.
#
#   absolute PATH                 prints PATH made absolute against the
#                                 current folder (it need not exist yet)
#   release_key_open SECRET_KEY   asks for the key's password once, when it
#                                 has one, and checks it; sets
#                                 release_public_key to the base64 line of
#                                 the key's public key (the line programs
#                                 are built to trust)
#   release_sign FILE ASSET VERSION
#                                 writes FILE.minisig, trusted comment
#                                 "timestamp:<now> file:ASSET version:VERSION"
#   release_comment ASSET VERSION [UNIX_SECONDS]
#                                 prints that trusted comment (default time:
#                                 now), in the one format of
#                                 src/base/release_comment.h; the unit test
#                                 release_comment compares it with that
#                                 writer's (the build's kivo-release-comment)
#
# The password is read from the terminal without echo when standard input
# is one, otherwise as the first line of standard input, so that
# `printf '%s\n' "$PASSWORD" | bash scripts/release.sh ...` works from a
# script. It stays in a shell variable of the calling script, never
# exported, and reaches minisign through a pipe from the shell's own printf:
# it is on no command line, in no file and in no log. Each minisign call
# gets its own copy of the line, since minisign reads the password with
# buffered input and would swallow whatever follows it.
#
# minisign can sign several files in one call, but with one trusted comment
# for all of them; kivo update accepts a signature only when its trusted
# comment names that very file, so each file is signed by a call of its own.

absolute() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}

release_key_file='' release_key_password='' release_key_encrypted=0 release_public_key=''

# Feeds the password, or nothing for a key without one, to a minisign call.
release_key_minisign() {
  if [ "$release_key_encrypted" = 1 ]; then
    printf '%s\n' "$release_key_password" | minisign "$@"
  else
    minisign "$@" </dev/null
  fi
}

# minisign's error output without its prompts and progress lines.
minisign_cause() { grep -v '^Password\|^Deriving\|^$' | head -3 | tr '\n' ' '; }

release_key_open() {
  release_key_file=$1
  command -v minisign >/dev/null || { echo "minisign is not installed" >&2; return 1; }
  [ -f "$release_key_file" ] || { echo "no secret key at $release_key_file" >&2; return 1; }
  # The key's second line is base64: signature algorithm ("Ed"), then the
  # key derivation ("Sc" for a password-protected key, two zero bytes for
  # one without).
  local kdf
  kdf="$(sed -n 2p "$release_key_file" | base64 -d 2>/dev/null | head -c 4 | tail -c 2 | od -An -c | tr -d ' ')" ||
    true
  case "$kdf" in
    Sc) release_key_encrypted=1 ;;
    '\0\0') release_key_encrypted=0 ;;
    *) echo "$release_key_file is not a minisign secret key" >&2; return 1 ;;
  esac
  if [ "$release_key_encrypted" = 1 ]; then
    if [ -t 0 ]; then
      IFS= read -rs -p "Password of $release_key_file: " release_key_password || true
      echo >&2
    else
      IFS= read -r release_key_password || [ -n "$release_key_password" ] ||
        { echo "no password for $release_key_file on standard input" >&2; return 1; }
    fi
  fi
  # Recreating the public key checks the password before anything is built
  # or signed, and gives the key that programs must carry.
  local dir status=0
  dir="$(mktemp -d)"
  release_key_minisign -R -s "$release_key_file" -p "$dir/public" >/dev/null 2>"$dir/err" || status=$?
  if [ $status -ne 0 ]; then
    echo "cannot open $release_key_file: $(minisign_cause <"$dir/err")" >&2
    rm -rf "$dir"
    return 1
  fi
  release_public_key="$(sed -n 2p "$dir/public")"
  rm -rf "$dir"
  [ -n "$release_public_key" ] || { echo "no public key came from $release_key_file" >&2; return 1; }
}

release_comment() {
  printf 'timestamp:%s file:%s version:%s\n' "${3:-$(date +%s)}" "$1" "$2"
}

release_sign() {
  local file=$1 asset=$2 version=$3 said
  said="$(release_key_minisign -S -s "$release_key_file" -m "$file" -x "$file.minisig" \
    -c "kivo $version $asset" \
    -t "$(release_comment "$asset" "$version")" 2>&1)" ||
    { echo "signing $asset failed: $(minisign_cause <<<"$said")" >&2; return 1; }
}
