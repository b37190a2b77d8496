#!/usr/bin/env bash
# Checks what kivo installs, from a configured and built tree ($1):
#  - the completions load in bash, zsh and fish, complete a command name
#    and offer nothing (no file names) where a command takes an ID;
#  - the manual page renders with `man -l` without a groff warning;
#  - `cmake --install` with a prefix and DESTDIR puts every file in its
#    standard place;
#  - the Debian package declares its dependencies and installs and removes
#    cleanly in a dpkg root of its own (the machine's /usr is not touched).
set -euo pipefail
build=$(cd "$1" && pwd)
docs="$build/docs"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# A directory the completions could wrongly offer file names from.
mkdir -p "$work/cwd" && touch "$work/cwd/expense-file.txt"
cd "$work/cwd"

# --- bash: the completion function, called as bash-completion would.
bash_complete() {  # words... ; prints the candidates, one a line
  bash --norc --noprofile -c '
    source "$0" || exit 9
    COMP_WORDS=("$@"); COMP_CWORD=$(( $# - 1 ))
    _kivo kivo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}"' "$docs/kivo.bash" "$@"
}
got=$(bash_complete kivo expense-d)
[ "$got" = "$(printf 'expense-details\n')" ] || fail "bash: 'kivo expense-d' gave: $got"
got=$(bash_complete kivo expense)
for want in expense expense-details expense-card expense-receipts expense-activity \
            expense-review expense-filters expense-team-options expense-acct-categories; do
  grep -qx -- "$want" <<<"$got" || fail "bash: 'kivo expense' lacks $want"
done
[ -z "$(bash_complete kivo expense-details e)" ] || fail "bash: offers words for an ID"
grep -q 'complete -F _kivo kivo' "$docs/kivo.bash" || fail "bash: not registered for kivo"

# --- zsh: the function from fpath, with zsh's completion helpers replaced
# by stubs that print what they were given.
zsh_complete() {  # current-word-index words...
  zsh -f -c '
    fpath=("$1" $fpath); autoload -Uz _kivo
    _describe() { local -a items; items=("${(@P)${@[-1]}}"); print -l -- $items }
    _message() { print -r -- "message: $*" }
    CURRENT=$2; words=("${@:3}")
    _kivo' zsh "$docs" "$@"
}
head -n1 "$docs/_kivo" | grep -qx '#compdef kivo' || fail "zsh: no #compdef line"
got=$(zsh_complete 2 kivo exp)
grep -qx 'expense-details:Get expense details (BFF, richer)' <<<"$got" || fail "zsh: no expense-details in: $got"
grep -qx 'login:Log in to Kivo via browser' <<<"$got" || fail "zsh: no login"
got=$(zsh_complete 3 kivo expense-details '')
[[ "$got" == message:* ]] || fail "zsh: offers words for an ID: $got"

# --- fish: its own completion engine.
fish_complete() { fish --no-config -c "source '$docs/kivo.fish'; complete -C '$1'"; }
got=$(fish_complete 'kivo expense-d')
[ "$(cut -f1 <<<"$got")" = "expense-details" ] || fail "fish: 'kivo expense-d' gave: $got"
grep -q $'^login\tLog in to Kivo via browser$' <<<"$(fish_complete 'kivo lo')" || fail "fish: no login"
[ -z "$(fish_complete 'kivo expense-details ')" ] || fail "fish: offers words (files?) for an ID"

# --- the manual page: every command listed, no groff warning.
out=$(MANROFFOPT=-ww MANWIDTH=80 man -l "$docs/kivo.1" 2>"$work/man.err")
[ ! -s "$work/man.err" ] || fail "man: $(cat "$work/man.err")"
for want in expense-details search-expenses 'bff <procedure> \[json\]' 'EXIT STATUS'; do
  grep -q -- "$want" <<<"$out" || fail "man: no '$want' in the rendered page"
done
groff -ww -man -Tutf8 "$docs/kivo.1" >/dev/null 2>"$work/groff.err"
[ ! -s "$work/groff.err" ] || fail "groff: $(cat "$work/groff.err")"

# --- cmake --install with a prefix under DESTDIR.
expected=(bin/kivo share/man/man1/kivo.1.gz share/bash-completion/completions/kivo
          share/zsh/site-functions/_kivo share/fish/vendor_completions.d/kivo.fish)
DESTDIR="$work/dest" cmake --install "$build" --prefix /opt/kivo >/dev/null
for f in "${expected[@]}"; do
  [ -f "$work/dest/opt/kivo/$f" ] || fail "install: no $f"
done
[ -x "$work/dest/opt/kivo/bin/kivo" ] || fail "install: kivo not executable"
"$work/dest/opt/kivo/bin/kivo" version >/dev/null || fail "install: installed kivo does not run"

# --- the packages: a .deb with its dependencies, and a .tar.gz.
(cd "$build" && cpack -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack"; }
deb=$(ls "$work"/pkg/kivo_*_amd64.deb 2>/dev/null | head -n1 || true)
if [ "$(dpkg --print-architecture)" = amd64 ] && [ -z "$deb" ]; then fail "no kivo_<version>_amd64.deb"; fi
deb=${deb:-$(ls "$work"/pkg/kivo_*.deb | head -n1)}
ls "$work"/pkg/*.tar.gz >/dev/null 2>&1 || fail "no .tar.gz"
depends=$(dpkg-deb -f "$deb" Depends)
for want in libcurl4 libsodium23 libc6 libstdc++6; do
  grep -q "$want" <<<"$depends" || fail "deb: Depends lacks $want: $depends"
done
root="$work/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkgr() { dpkg --root="$root" --log=/dev/null --force-not-root --force-depends \
               --force-script-chrootless "$@"; }
dpkgr -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -i"; }
for f in "${expected[@]}"; do
  [ -f "$root/usr/$f" ] || fail "deb: no /usr/$f"
done
"$root/usr/bin/kivo" version >/dev/null || fail "deb: packaged kivo does not run"
dpkgr -r kivo >>"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log" >&2; fail "dpkg -r"; }
left=$(find "$root/usr" -type f 2>/dev/null || true)
[ -z "$left" ] || fail "deb: files left after removal: $left"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install checks passed"
