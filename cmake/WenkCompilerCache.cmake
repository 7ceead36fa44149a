# Compiles through ccache when it is installed, set up so that another clone of
# the same sources (CI's fresh checkout, a second worktree) is served from the
# cache: paths under the source root are hashed relative to it, the working
# folder is not hashed, and the objects do not record the folder they were
# built in. The precompiled headers need the sloppiness: their compile records
# the macros and times of its inputs, which ccache would otherwise refuse.
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(_wenk_ccache
    ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=1
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_wenk_ccache})
  set(CMAKE_C_COMPILER_LAUNCHER ${_wenk_ccache})
endif()

# Debug information and __FILE__ name sources relative to the source root.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
