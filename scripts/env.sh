# Shared locations for the scripts; sourced, not run.
# Everything cached lives outside the checkout so fresh clones reuse it.
VELMORA_CACHE=${VELMORA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora}
WINDEPS_ROOT=${WINDEPS_ROOT:-$VELMORA_CACHE/windeps}
WINEPREFIX=${WINEPREFIX:-$VELMORA_CACHE/wineprefix}
CCACHE_DIR=${CCACHE_DIR:-$VELMORA_CACHE/ccache}
export VELMORA_CACHE WINDEPS_ROOT WINEPREFIX CCACHE_DIR
