# Turns the inlined page into a C++ source holding its bytes, so the program serves it
# byte for byte from read-only data.
#   cmake -DINPUT=page.html -DOUTPUT=page_bytes.cpp -P embed_page.cmake
cmake_minimum_required(VERSION 3.25)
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
}  // namespace orva::web
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
