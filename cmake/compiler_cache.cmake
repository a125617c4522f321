# Compiles through ccache when it is installed, so a fresh clone on a machine that has built the
# project before (a CI runner, a second work tree) reuses the objects of identical compilations.
# ccache hashes the compiler, its arguments and the preprocessed source, so a hit is the same object
# the compiler would have written. Paths under the source folder are hashed relative to it
# (base_dir), so clones at different paths share the cache; hash_dir is off so the build folder's
# path does not split it either (debug information may then name another clone's folder).
# ORVA_COMPILER_CACHE=OFF compiles directly.
option(ORVA_COMPILER_CACHE "Compile through ccache when it is installed" ON)
if(ORVA_COMPILER_CACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ORVA_CCACHE ccache)
  if(ORVA_CCACHE)
    set(launcher "${CMAKE_COMMAND}" -E env "CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}" CCACHE_NOHASHDIR=1
                 "${ORVA_CCACHE}")
    set(CMAKE_C_COMPILER_LAUNCHER ${launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${launcher})
  endif()
endif()
