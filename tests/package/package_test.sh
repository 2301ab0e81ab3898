#!/usr/bin/env bash
# Checks what scripts/package.sh wrote: the Debian package's files, dependencies and lintian's word,
# the plug-ins and the renderer as the package installs them (not from the build tree), and the
# tarball's files. Usage: package_test.sh <dist folder> <host test program>
# No check below pipes a producer into a reader that can stop early (grep -q, head): under pipefail the
# producer's next write would get SIGPIPE and the pipeline fail now and then. Outputs are captured
# first and matched as values.
set -uo pipefail
shopt -s nullglob
dist=$1 host_tests=$2
here="$(cd "$(dirname "$0")" && pwd)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

passed=0 failed=0
check() {
  if eval "$2"; then echo "ok   $1"; passed=$((passed + 1)); else echo "FAIL $1"; failed=$((failed + 1)); fi
}

debs=("$dist"/harlox_*_*.deb) tarballs=("$dist"/Harlox-*-Linux-*.tar.gz)
deb=${debs[0]:-} tarball=${tarballs[0]:-}
check "the Debian package is there ($deb)" '[ -f "$deb" ]'
check "the tarball is there ($tarball)" '[ -f "$tarball" ]'

dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort > "$scratch/deb-files"
check "the package holds exactly the expected files" 'diff -u "$here/deb-files.txt" "$scratch/deb-files"'
depends=$(dpkg-deb -f "$deb" Depends)
description=$(dpkg-deb -f "$deb" Description)
check "its dependencies name the Rubber Band runtime library" '[[ $depends == *librubberband2* ]]'
check "its description names both products" \
  '[[ $description == *"Harlox thickens"* && $description == *"Harlox Key hears"* ]]'

lintian --tag-display-limit 0 "$deb" > "$scratch/lintian" 2>&1
cat "$scratch/lintian"
check "lintian reports no error" '! grep -q "^E:" "$scratch/lintian"'

dpkg-deb -x "$deb" "$scratch/root"
root="$scratch/root/usr"
check "the packaged renderer has its version and manual page" \
  'version=$("$root/bin/harlox-render" --version) && grep -q "^harlox-render [0-9]" <<<"$version" &&
   [ -s "$root/share/man/man1/harlox-render.1.gz" ]'
sox -q -n -r 48000 -c 2 -b 16 "$scratch/in.wav" synth 1 sawtooth 220 vol 0.3
check "the packaged renderer renders a file" \
  '"$root/bin/harlox-render" --at 0.5 hiInterval=M3 "$scratch/in.wav" "$scratch/out.wav" && [ -s "$scratch/out.wav" ]'

# The host validation suite, run on the packaged plug-ins of both products instead of the built ones.
check "the packaged VST3s and LV2s pass the host validation" \
  'HARLOX_VST3_FOLDER="$root/lib/vst3" HARLOX_LV2_FOLDER="$root/lib/lv2" \
     xvfb-run -a -s "-screen 0 1024x900x24 -noreset" "$host_tests" > "$scratch/host.log" 2>&1 || { tail -40 "$scratch/host.log"; false; }'

tar tzf "$tarball" | grep -v '/$' | sed 's|^[^/]*/||' | sort > "$scratch/tar-files"
check "the tarball holds the bundles, the programs, INSTALL and LICENSE" 'diff -u "$here/tar-files.txt" "$scratch/tar-files"'
# Every one of the seven programs and shared objects is there, an ELF file, and stripped; file's whole
# answer is read before it is judged.
all_stripped() {
  local binaries=("$scratch"/Harlox-*/{harlox-render,Harlox,HarloxKey} "$scratch"/Harlox-*/*.vst3/Contents/*/*.so
                  "$scratch"/Harlox-*/*.lv2/*.so)
  local described
  [ ${#binaries[@]} -eq 7 ] || { echo "  expected 7 binaries, found ${#binaries[@]}"; return 1; }
  described=$(file -E "${binaries[@]}") || return 1
  awk '!/ELF .*, stripped$/ { print "  not a stripped ELF file: " $0; bad = 1 } END { exit bad }' <<<"$described"
}
check "the tarball's programs and plug-ins are stripped" 'tar xzf "$tarball" -C "$scratch" && all_stripped'

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
