#!/usr/bin/env bash
# check_package.sh BUILD WORK VERSION: packs BUILD with cpack into WORK and checks the package.
set -uo pipefail
build=$1 work=$2 version=$3
rm -rf "$work" && mkdir -p "$work"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

if ! cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
deb=$work/quorvane_${version}_amd64.deb
[[ -f $deb ]] || { ls "$work" >&2; echo "FAIL: no $deb" >&2; exit 1; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == quorvane ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libqt6widgets6 libsdl1.2debian libavcodec libavformat libavfilter libswscale libturbojpeg0 libc6; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ -n $(field Description) ]] || fail "no Description"
grep -q '^ ;' <<<"$(field Description)" && fail "Description lines start with ';': $(field Description)"
# No address that leads nowhere: no home page, a maintainer who builds it rather than a made-up one.
[[ -z $(field Homepage) ]] || fail "Homepage: $(field Homepage)"
[[ $(field Maintainer) == *" <"*@*">" && $(field Maintainer) != *example.* ]] ||
  fail "Maintainer: $(field Maintainer)"

# Contents: each file the program needs at its place, nothing outside /usr.
listing=$(dpkg-deb -c "$deb")
contents=$(awk '{print $6}' <<<"$listing")
for path in ./usr/lib/quorvane/quorvane ./usr/lib/quorvane/quorvane-thumbs ./usr/lib/quorvane/decoder.so \
  ./usr/lib/quorvane/quorvane-sheet.so \
  ./usr/bin/quorvane ./usr/bin/quorvane-thumbs \
  ./usr/share/applications/quorvane.desktop ./usr/share/thumbnailers/quorvane.thumbnailer \
  ./usr/share/icons/hicolor/16x16/apps/quorvane.png ./usr/share/icons/hicolor/32x32/apps/quorvane.png \
  ./usr/share/icons/hicolor/48x48/apps/quorvane.png ./usr/share/icons/hicolor/256x256/apps/quorvane.png \
  ./usr/share/icons/hicolor/scalable/apps/quorvane.svg \
  ./usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml \
  ./usr/share/man/man1/quorvane.1.gz ./usr/share/man/man1/quorvane-thumbs.1.gz \
  ./usr/share/doc/quorvane/copyright ./usr/share/doc/quorvane/changelog.gz \
  ./usr/share/quorvane/guide/index.html; do
  grep -qxF "$path" <<<"$contents" || fail "missing $path"
done
# Without the build tree's marker the installed program writes to the pictures folder.
grep -q quorvane-build-tree <<<"$contents" && fail "the build tree's marker is packed"
outside=$(grep -v -e '^\./$' -e '^\./usr/' <<<"$contents")
[[ -z $outside ]] || fail "outside /usr: $outside"
for link in quorvane quorvane-thumbs; do
  grep -q "\./usr/bin/$link -> \.\./lib/quorvane/$link$" <<<"$listing" || fail "/usr/bin/$link is no link to lib/quorvane"
done
grep -q '\./usr/share/doc/quorvane/guide -> \.\./\.\./quorvane/guide$' <<<"$listing" ||
  fail "/usr/share/doc/quorvane/guide is no link to the guide"

# The files themselves: validators without a hint, manual pages of this version.
dpkg-deb -x "$deb" "$work/root"
out=$(desktop-file-validate "$work/root/usr/share/applications/quorvane.desktop" 2>&1)
[[ $? -eq 0 && -z $out ]] || fail "desktop-file-validate: $out"
out=$(appstreamcli validate --no-net --pedantic "$work/root/usr/share/metainfo/org.quorvane.Quorvane.metainfo.xml" 2>&1)
[[ $? -eq 0 ]] || fail "appstreamcli validate: $out"
# The file managers' entry runs the installed program and takes the types the window opens.
entry=$work/root/usr/share/thumbnailers/quorvane.thumbnailer
key() { sed -n "s/^$1=//p" "$2"; }
[[ $(head -n 1 "$entry") == "[Thumbnailer Entry]" ]] || fail "quorvane.thumbnailer: no [Thumbnailer Entry] group"
[[ $(key TryExec "$entry") == quorvane-thumbs ]] || fail "quorvane.thumbnailer TryExec: $(key TryExec "$entry")"
[[ $(key Exec "$entry") == "quorvane-thumbs --thumbnailer -s %s %u %o" ]] ||
  fail "quorvane.thumbnailer Exec: $(key Exec "$entry")"
[[ -n $(key MimeType "$entry") &&
  $(key MimeType "$entry") == $(key MimeType "$work/root/usr/share/applications/quorvane.desktop") ]] ||
  fail "quorvane.thumbnailer MimeType differs from the desktop entry's: $(key MimeType "$entry")"
placeholders=$(grep -rlE 'example\.(org|com)' "$work/root")
[[ -z $placeholders ]] || fail "placeholder addresses in: $placeholders"
for page in quorvane quorvane-thumbs; do
  zcat "$work/root/usr/share/man/man1/$page.1.gz" | grep -q "$version" || fail "$page.1 names no version $version"
done

# Debian's own checker finds no error (its warnings are advice).
out=$(lintian --fail-on error "$deb" 2>&1)
[[ $? -eq 0 ]] || fail "lintian: $out"

[[ $failures -eq 0 ]] && echo "package ok: $deb"
exit $((failures > 0))
