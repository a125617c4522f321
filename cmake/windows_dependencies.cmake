# Boost, OpenSSL and libcurl for the Windows build.
#
# Boost: the Debian headers, used header-only (Boost.JSON and Boost.URL compile their sources
# into the program, see src/platform/windows/boost_sources.cpp). They are reached through a
# folder holding only a link to /usr/include/boost, so that no other Linux header can shadow
# the mingw ones.
# OpenSSL and libcurl: static libraries cross-built from Debian's source packages by
# scripts/windows_deps.sh into ORVA_WINDOWS_DEPS.

set(ORVA_WINDOWS_DEPS "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Prefix holding the cross-built OpenSSL and libcurl")
foreach(library libcrypto.a libssl.a libcurl.a)
  if(NOT EXISTS "${ORVA_WINDOWS_DEPS}/lib/${library}")
    message(FATAL_ERROR "${ORVA_WINDOWS_DEPS}/lib/${library} is missing: run scripts/windows_deps.sh first "
                        "(scripts/build_windows.sh does it all)")
  endif()
endforeach()

set(ORVA_BOOST_INCLUDE "${CMAKE_BINARY_DIR}/boost-include")
file(MAKE_DIRECTORY "${ORVA_BOOST_INCLUDE}")
file(CREATE_LINK /usr/include/boost "${ORVA_BOOST_INCLUDE}/boost" SYMBOLIC)
file(READ /usr/include/boost/version.hpp boost_version_header)
if(NOT boost_version_header MATCHES "#define BOOST_LIB_VERSION \"1_81\"")
  message(FATAL_ERROR "Boost 1.81 headers are needed in /usr/include/boost")
endif()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE "${ORVA_BOOST_INCLUDE}")
# Winsock 2 and Windows 10 APIs throughout.
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0A00 WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
add_library(Boost::json ALIAS Boost::headers)
add_library(Boost::url ALIAS Boost::headers)

add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES
  IMPORTED_LOCATION "${ORVA_WINDOWS_DEPS}/lib/libcrypto.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ORVA_WINDOWS_DEPS}/include"
  INTERFACE_LINK_LIBRARIES "ws2_32;crypt32;bcrypt;advapi32;user32")
add_library(OpenSSL::SSL STATIC IMPORTED)
set_target_properties(OpenSSL::SSL PROPERTIES
  IMPORTED_LOCATION "${ORVA_WINDOWS_DEPS}/lib/libssl.a"
  INTERFACE_LINK_LIBRARIES OpenSSL::Crypto)
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION "${ORVA_WINDOWS_DEPS}/lib/libcurl.a"
  INTERFACE_INCLUDE_DIRECTORIES "${ORVA_WINDOWS_DEPS}/include"
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "OpenSSL::SSL;ws2_32;crypt32;bcrypt;advapi32")
