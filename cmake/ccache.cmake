# ccache keeps its cache outside the checkout, in the same place for the
# scripts and for builds by hand; the base folder makes paths relative so
# fresh clones in other folders still hit.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  if(DEFINED ENV{CCACHE_DIR})
    set(ccache_dir "$ENV{CCACHE_DIR}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(ccache_dir "$ENV{XDG_CACHE_HOME}/velmora/ccache")
  else()
    set(ccache_dir "$ENV{HOME}/.cache/velmora/ccache")
  endif()
  set(launcher ${CMAKE_COMMAND} -E env CCACHE_DIR=${ccache_dir} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
               CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=5G ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
endif()
