# parlanda_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One Qt Test program per unit, run offscreen by ctest. Tests learn where the
# built program folder and the command interpreter are through compile
# definitions.
function(parlanda_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE
    PARLANDA_DIST_DIR="${PARLANDA_DIST_DIR}"
    PARLANDA_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    PARLANDA_CMD="$<TARGET_FILE:parlanda-cmd>")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;ASAN_OPTIONS=detect_leaks=1")
endfunction()
