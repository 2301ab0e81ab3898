# Shared by the project's scripts: the build folder and its configuration.
HARLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HARLOX_BUILD="${HARLOX_BUILD:-$HARLOX_ROOT/build}"

# ccache shares builds between checkouts in different folders (a fresh clone, CI): paths under the
# checkout are hashed relative to it, and the debug info of sanitizer builds leaves the folder out.
export CCACHE_BASEDIR="$HARLOX_ROOT"
export CCACHE_NOHASHDIR=true

harlox_configure() {
  cmake -S "$HARLOX_ROOT" -B "$HARLOX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

harlox_build() {
  cmake --build "$HARLOX_BUILD" --parallel "$(nproc)" "$@"
}
