# Cross-compiling for 64-bit Windows with Debian's mingw-w64, the posix-thread flavour
# (std::thread, std::mutex and friends come from winpthreads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVA_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVA_MINGW_TRIPLET}-windres)

# Libraries and headers come from the mingw sysroot only, never from this Linux system's
# /usr (Boost, OpenSSL and libcurl are pointed at explicitly by the project).
set(CMAKE_FIND_ROOT_PATH /usr/${ORVA_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: the C and C++ run-times and winpthreads are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
