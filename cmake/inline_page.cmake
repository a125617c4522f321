# Builds the one-document console page from the sources under web/.
#
#   cmake -DWEB_DIR=... -DOUTPUT=... -DDEFAULT_GATEWAY_URL=... -DPRESET_OVERLAY_ADDRESS=...
#         -DPRESET_PRIVATE_ADDRESS=... -DAGENT_PACKAGES=... -P inline_page.cmake
#
# web/index.html is the page's skeleton. A line that holds only
#   <!-- include: relative/path -->
# is replaced by that file's content, so the skeleton lists every source file in its exact
# order (no globs). Markup parts (.html) may include further parts the same way, so that a
# window's markup can take its panels from files of their own; scripts and styles are copied
# verbatim. After inlining, the
# tokens @ORVA_DEFAULT_GATEWAY_URL@, @ORVA_PRESET_OVERLAY_ADDRESS@ and
# @ORVA_PRESET_PRIVATE_ADDRESS@ are replaced by the build settings of the same name, and
# @ORVA_AGENT_PACKAGE_<SLOT>@ and @ORVA_AGENT_PACKAGE_<SLOT>_TYPE@ by the path of each of the nine
# agent packages of AGENT_PACKAGES and its file type (".zip", ".tar.gz", ...).
# Last, @ORVA_CONTENT_POLICY@ (the page's <meta> element) is replaced by the content rules of
# web/content-policy.txt with the hashes of the page's script blocks as inlined; given
# -DPOLICY_OUTPUT=..., the rules as the program's header sends them are written there.
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/content_policy.cmake")

foreach(var WEB_DIR OUTPUT DEFAULT_GATEWAY_URL PRESET_OVERLAY_ADDRESS PRESET_PRIVATE_ADDRESS AGENT_PACKAGES)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "inline_page.cmake: ${var} is not set")
  endif()
endforeach()

file(STRINGS "${WEB_DIR}/index.html" skeleton_lines)
file(READ "${WEB_DIR}/index.html" skeleton)

# Split on newlines ourselves so that semicolons and brackets in the page survive.
string(REPLACE "\r\n" "\n" skeleton "${skeleton}")
set(page "")
set(rest "${skeleton}")
set(included "")
while(NOT rest STREQUAL "")
  string(FIND "${rest}" "\n" nl)
  if(nl EQUAL -1)
    set(line "${rest}")
    set(rest "")
    set(eol "")
  else()
    string(SUBSTRING "${rest}" 0 ${nl} line)
    math(EXPR next "${nl} + 1")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    set(eol "\n")
  endif()
  if(line MATCHES "^[ \t]*<!-- include: ([^ \t]+) -->[ \t]*$")
    set(part "${WEB_DIR}/${CMAKE_MATCH_1}")
    if(NOT EXISTS "${part}")
      message(FATAL_ERROR "inline_page.cmake: ${CMAKE_MATCH_1} included by the page does not exist")
    endif()
    file(READ "${part}" content)
    string(REPLACE "\r\n" "\n" content "${content}")
    # Keep exactly one line break between a part and what follows it.
    string(REGEX REPLACE "\n$" "" content "${content}")
    list(APPEND included "${part}")
    list(LENGTH included include_count)
    if(include_count GREATER 1000)
      message(FATAL_ERROR "inline_page.cmake: more than 1000 includes; does ${CMAKE_MATCH_1} include itself?")
    endif()
    if(part MATCHES "\\.html$")
      # Scan the part's own lines next, so its includes are expanded in place.
      set(rest "${content}${eol}${rest}")
    else()
      string(APPEND page "${content}${eol}")
    endif()
  else()
    string(APPEND page "${line}${eol}")
  endif()
endwhile()

string(REPLACE "@ORVA_DEFAULT_GATEWAY_URL@" "${DEFAULT_GATEWAY_URL}" page "${page}")
string(REPLACE "@ORVA_PRESET_OVERLAY_ADDRESS@" "${PRESET_OVERLAY_ADDRESS}" page "${page}")
string(REPLACE "@ORVA_PRESET_PRIVATE_ADDRESS@" "${PRESET_PRIVATE_ADDRESS}" page "${page}")

# The agent packages go into link addresses and labels as they are, so only characters that need
# no escaping there are taken.
set(package_slots MAC_CLIENT MAC_STREAMER MAC_CLI WIN_CLIENT WIN_STREAMER WIN_CLI LINUX_CLIENT LINUX_STREAMER LINUX_CLI)
string(REGEX MATCHALL "[^ \t\r\n]+" packages "${AGENT_PACKAGES}")
list(LENGTH packages package_count)
if(NOT package_count EQUAL 9)
  message(FATAL_ERROR "inline_page.cmake: AGENT_PACKAGES names ${package_count} packages, not 9")
endif()
foreach(slot package IN ZIP_LISTS package_slots packages)
  if(NOT package MATCHES "^[A-Za-z0-9._~/%+=:,-]+$")
    message(FATAL_ERROR "inline_page.cmake: agent package ${package} has a character a link cannot take as it is")
  endif()
  string(REGEX MATCH "(\.tar)?\.[A-Za-z0-9]+$" package_type "${package}")
  string(REPLACE "@ORVA_AGENT_PACKAGE_${slot}_TYPE@" "${package_type}" page "${page}")
  string(REPLACE "@ORVA_AGENT_PACKAGE_${slot}@" "${package}" page "${page}")
endforeach()

# The content rules, from the page's final bytes: nothing may change a script block after this.
set(policy_source "${WEB_DIR}/content-policy.txt")
orva_script_hashes("${page}" script_hashes)
orva_content_policy("${policy_source}" "${script_hashes}" header_policy meta_policy)
string(FIND "${page}" "@ORVA_CONTENT_POLICY@" policy_slot)
if(policy_slot EQUAL -1)
  message(FATAL_ERROR "inline_page.cmake: the page has no @ORVA_CONTENT_POLICY@ for its content rules")
endif()
string(REPLACE "@ORVA_CONTENT_POLICY@" "${meta_policy}" page "${page}")
if(DEFINED POLICY_OUTPUT)
  file(WRITE "${POLICY_OUTPUT}.tmp" "${header_policy}")
  file(COPY_FILE "${POLICY_OUTPUT}.tmp" "${POLICY_OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${POLICY_OUTPUT}.tmp")
endif()

# A depfile, so the build reruns this whenever any included source changes.
if(DEFINED DEPFILE)
  set(deps "${WEB_DIR}/index.html" "${policy_source}" "${CMAKE_CURRENT_LIST_DIR}/content_policy.cmake" ${included})
  list(TRANSFORM deps REPLACE " " "\\\\ ")
  list(JOIN deps " " deps_text)
  file(WRITE "${DEPFILE}" "${OUTPUT}: ${deps_text}\n")
endif()

file(WRITE "${OUTPUT}.tmp" "${page}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
