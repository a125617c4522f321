# Turns the inlined page into a C++ source holding its bytes, so the program serves it
# byte for byte from read-only data, together with the content rules the page is served with
# (written by inline_page.cmake from the same bytes).
#   cmake -DINPUT=page.html -DPOLICY=page.policy -DOUTPUT=page_bytes.cpp -P embed_page.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${POLICY}" policy)
string(FIND "${policy}" "\\" backslash)
if(policy STREQUAL "" OR policy MATCHES "[\"\r\n]" OR NOT backslash EQUAL -1)
  message(FATAL_ERROR "embed_page.cmake: the content rules in ${POLICY} are empty or hold a quote, backslash or line break")
endif()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Break the initialiser into lines of 32 bytes to keep the file readable by tools.
string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from the console's sources at build time; do not edit.
#include \"web/page_bytes.hpp\"

namespace orva::web {
namespace {
constexpr unsigned char kPage[] = {
${bytes}
};
}  // namespace

std::string_view embeddedPage() {
  return {reinterpret_cast<const char*>(kPage), ${size}};
}

std::string_view contentSecurityPolicy() {
  return \"${policy}\";
}
}  // namespace orva::web
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
