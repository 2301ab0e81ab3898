# Shared by the project's scripts: the build folder and its configuration.
HARLOX_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
HARLOX_BUILD="${HARLOX_BUILD:-$HARLOX_ROOT/build}"

# Sanitizer builds carry debug info; without this, ccache would not share them between checkouts.
export CCACHE_NOHASHDIR=true

harlox_configure() {
  cmake -S "$HARLOX_ROOT" -B "$HARLOX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
}

harlox_build() {
  cmake --build "$HARLOX_BUILD" --parallel "$(nproc)" "$@"
}
