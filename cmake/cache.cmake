# What makes a build cheap to repeat: the compiler cache, objects that do not depend on the folder
# of the clone, and a fast linker. A fresh clone built where the same sources were built before
# (CI, a second work tree) should be mostly cache hits and links.

# The compiler cache, when installed, is keyed on paths relative to the source tree, so a build of
# the same sources in another clone reuses its objects. /usr/bin/env sets its options: the launcher
# runs before every compile, and starting cmake for it costs more than a cache hit.
find_program(ODV_CCACHE ccache)
find_program(ODV_ENV env)
if(ODV_CCACHE AND ODV_ENV)
  set(ODV_LAUNCHER ${ODV_ENV} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${ODV_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${ODV_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ODV_LAUNCHER})
endif()

# lld links the ninety-odd programs (the tests among them) in half the CPU time of the default
# linker, and a build served from the cache is mostly links.
option(ODV_LLD "Link with lld when it is installed" ON)
find_program(ODV_LD_LLD ld.lld)
if(ODV_LLD AND ODV_LD_LLD)
  add_link_options(-fuse-ld=lld)
endif()
