# Sanitizer builds, chosen with ORVA_SANITIZE:
#   OFF     none
#   ON      AddressSanitizer with UndefinedBehaviorSanitizer (and LeakSanitizer, which comes
#           with AddressSanitizer on Linux)
#   thread  ThreadSanitizer
# The flags apply to every target, test programs included, so that the program the tests
# start as a child is checked as well as the tests themselves.
set(ORVA_SANITIZE OFF CACHE STRING "Sanitizers to build with: OFF, ON (address and undefined) or thread")
set_property(CACHE ORVA_SANITIZE PROPERTY STRINGS OFF ON thread)

if(ORVA_SANITIZE STREQUAL "thread")
  set(orva_sanitizer_flags -fsanitize=thread)
elseif(ORVA_SANITIZE)
  set(orva_sanitizer_flags -fsanitize=address,undefined)
  # Undefined behaviour ends the process as a memory fault does, so its report fails the test.
  add_compile_options(-fno-sanitize-recover=all)
endif()
if(orva_sanitizer_flags)
  add_compile_options(${orva_sanitizer_flags} -fno-omit-frame-pointer)
  add_link_options(${orva_sanitizer_flags})
endif()
