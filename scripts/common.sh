# Shared by the project's scripts: the build folder and its configuration.
HARLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HARLOX_BUILD="${HARLOX_BUILD:-$HARLOX_ROOT/build}"

# ccache shares builds between checkouts in different folders (a fresh clone, CI): paths under the
# checkout are hashed relative to it, and the debug info of sanitizer builds leaves the folder out.
export CCACHE_BASEDIR="$HARLOX_ROOT"
export CCACHE_NOHASHDIR=true

# Configure and build write their whole output to a log in the build folder (configure.log,
# build.log) and show only progress, errors, and the warnings located in the project's own files
# (scripts/build_filter.py); JUCE's and the system's warnings stay in the log. HARLOX_VERBOSE=1
# shows everything. The filter reads to the end of the output and exits with the command's status,
# carried to it on the output's last line: nothing is cut short and a failure is never lost.
_harlox_filtered() { # configure|build command...
  local mode=$1 status
  shift
  mkdir -p "$HARLOX_BUILD"
  { "$@" 2>&1 && status=0 || status=$?; echo "@@harlox-build-status@@ $status"; } |
    python3 "$HARLOX_ROOT/scripts/build_filter.py" "$mode" "$HARLOX_BUILD/$mode.log" "$HARLOX_ROOT" "$HARLOX_BUILD"
}

harlox_configure() {
  echo "configure: $HARLOX_BUILD"
  _harlox_filtered configure cmake -S "$HARLOX_ROOT" -B "$HARLOX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

harlox_build() {
  echo "build: $HARLOX_BUILD${*:+ ($*)}"
  _harlox_filtered build cmake --build "$HARLOX_BUILD" --parallel "$(nproc)" "$@"
}
