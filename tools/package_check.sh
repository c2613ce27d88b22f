#!/usr/bin/env bash
# Checks what an installed copy gets, on a build with the viewer (default: build/): the
# launcher, metainfo, MIME type, man pages and completion with their validators, the files
# `cmake --install` puts in place, and the Debian package `cpack -G DEB` makes: lintian has
# no error on it, its Depends names Qt and QCustomPlot, and its programs, unpacked into a
# scratch root, answer --version and decode the installed samples as the build's decoder does.
# The bash completions offer exactly the long options each program's --help lists.
#   tools/package_check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$(pwd)
build=$(cd "${1:-build}" && pwd)
id=$(sed -n 's/^set(KELVARON_APP_ID \(.*\))$/\1/p' cmake/version.cmake)
version=$(sed -n 's/^set(KELVARON_VERSION \(.*\))$/\1/p' cmake/version.cmake)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export LC_ALL=C.UTF-8

fail() {
  echo "package_check: $*" >&2
  exit 1
}

# Quiet validators: any word from them is a failure.
quiet() {
  local out
  out=$("$@" 2>&1) || fail "$* failed: $out"
  [ -z "$out" ] || fail "$*: $out"
}

echo "== desktop file, MIME type, metainfo"
quiet desktop-file-validate "dist/$id.desktop"
appstreamcli validate --no-net "$build/dist/$id.metainfo.xml"
grep -qx "Icon=$id" "dist/$id.desktop" || fail "the launcher's Icon is not $id"
grep -q "<id>$id</id>" "$build/dist/$id.metainfo.xml" || fail "the metainfo's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop<" "$build/dist/$id.metainfo.xml" ||
  fail "the metainfo does not launch $id.desktop"
mime=$(sed -n 's/.*<mime-type type="\([^"]*\)".*/\1/p' "dist/$id.mime.xml")
grep -qx "MimeType=$mime;" "dist/$id.desktop" || fail "the launcher does not open $mime"
# The MIME database built from our file alone must know the logs by their name.
mkdir -p "$scratch/mime/packages"
cp "dist/$id.mime.xml" "$scratch/mime/packages/$id.xml"
quiet env XDG_DATA_HOME="$scratch" update-mime-database "$scratch/mime"
grep -q "^50:$mime:\*\.kss$" "$scratch/mime/globs2" || fail "*.kss is not $mime"

echo "== man pages"
for page in "$build"/dist/man/*.1; do
  quiet groff -man -ww -z "$page"
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

echo "== bash completion: the options each program's --help lists"
decode="$build/cli/kelvaron-decode"
for binary in "$decode" "$build/tools/kelvaron-genlog" "$build/app/kelvaron"; do
  program=$(basename "$binary")
  listed=$(QT_QPA_PLATFORM=offscreen "$binary" --help |
    grep -oE '^  (-[a-z], )?--[a-z-]+' | grep -oE -- '--[a-z-]+' | sort)
  completed=$(bash -c 'source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=("$2" --) COMP_CWORD=1 COMP_LINE="$2 --" COMP_POINT=$((${#2} + 3))
    "_${2//-/_}"
    printf "%s\n" "${COMPREPLY[@]}"' _ "dist/completion/$program" "$program" | sort)
  [ "$listed" = "$completed" ] ||
    fail "$program: completion and --help differ: $(diff <(echo "$listed") <(echo "$completed") || true)"
done

echo "== cmake --install"
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /usr/local >/dev/null
expected="bin/kelvaron bin/kelvaron-decode bin/kelvaron-genlog
share/applications/$id.desktop share/bash-completion/completions/kelvaron
share/bash-completion/completions/kelvaron-decode share/bash-completion/completions/kelvaron-genlog
share/doc/kelvaron/README.md share/doc/kelvaron/changelog.gz share/doc/kelvaron/copyright
share/doc/kelvaron/docs/screenshot-live.png share/doc/kelvaron/docs/screenshot.png
share/doc/kelvaron/docs/viewer.md share/icons/hicolor/scalable/apps/$id.svg
share/kelvaron/limits.ini share/kelvaron/samples/README.md share/kelvaron/samples/pass1.kss
share/kelvaron/samples/pass2.kss
share/lintian/overrides/kelvaron share/man/man1/kelvaron-decode.1.gz
share/man/man1/kelvaron-genlog.1.gz share/man/man1/kelvaron.1.gz share/metainfo/$id.metainfo.xml
share/mime/packages/$id.xml"
for size in 16 22 24 32 48 64 128 256; do
  expected+=" share/icons/hicolor/${size}x$size/apps/$id.png"
done
diff <(tr ' ' '\n' <<<"$expected" | sort) \
  <(cd "$scratch/destdir/usr/local" && find . -type f | sed 's|^\./||' | sort) ||
  fail "cmake --install put other files in place (< expected, > installed)"

echo "== cpack -G DEB"
(cd "$build" && rm -f kelvaron_*.deb && cpack -G DEB >/dev/null)
deb=$(echo "$build"/kelvaron_"$version"_*.deb)
[ -f "$deb" ] || fail "no package built"
lintian --fail-on error "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6core6 libqt6widgets6 libqt6svg6 libqcustomplot; do
  grep -q "$lib" <<<"$depends" || fail "Depends names no $lib: $depends"
done
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes; Depends: $depends"

echo "== the package's programs, unpacked into a scratch root"
root="$scratch/root"
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/kelvaron-decode" --version)" = "kelvaron-decode $version" ] ||
  fail "kelvaron-decode --version"
[ "$("$root/usr/bin/kelvaron-genlog" --version)" = "kelvaron-genlog $version" ] ||
  fail "kelvaron-genlog --version"
[ "$(QT_QPA_PLATFORM=offscreen "$root/usr/bin/kelvaron" --version)" = "kelvaron $version" ] ||
  fail "kelvaron --version"
# The installed samples summarised and exported as the build's decoder does with the sources'.
diff <("$decode" samples/pass1.kss samples/pass2.kss) \
  <("$root/usr/bin/kelvaron-decode" "$root"/usr/share/kelvaron/samples/pass{1,2}.kss) ||
  fail "the installed decoder summarises the samples differently"
mkdir "$scratch/built" "$scratch/installed"
cp samples/pass1.kss "$scratch/built/"
cp "$root/usr/share/kelvaron/samples/pass1.kss" "$scratch/installed/"
"$decode" --quiet --csv --table "$scratch/built/pass1.kss"
"$root/usr/bin/kelvaron-decode" --quiet --csv --table "$scratch/installed/pass1.kss"
for export in pass1.csv pass1_table.csv; do
  cmp "$scratch/built/$export" "$scratch/installed/$export" || fail "$export differs"
done
echo "package_check: all good ($src)"
