# Shared build settings and the helpers every folder uses to declare its targets.
include_guard(GLOBAL)

if(DUNVERRA_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DUNVERRA_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  set(DUNVERRA_TESTS OFF CACHE BOOL "" FORCE)
  set(DUNVERRA_BENCH OFF CACHE BOOL "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g -O1)
  add_link_options(-fsanitize=address,undefined)
endif()

if(DUNVERRA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# dunverra_add_parts(<glob> ...)
# Adds every folder whose CMakeLists.txt matches one of the globs, so that a new
# library, tool, benchmark or fuzz folder needs no edit elsewhere.
function(dunverra_add_parts)
  file(GLOB parts CONFIGURE_DEPENDS ${ARGN})
  foreach(part IN LISTS parts)
    get_filename_component(dir ${part} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

set(DUNVERRA_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND DUNVERRA_WARNINGS -Wshadow=local)
endif()
if(DUNVERRA_WERROR)
  list(APPEND DUNVERRA_WARNINGS -Werror)
endif()

# dunverra_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library with its public headers under include/.
function(dunverra_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_compile_options(${target} PRIVATE ${DUNVERRA_WARNINGS})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# dunverra_test(<target> SOURCES ... [DEPS ...] [COMMAND_PREFIX ...] [LABELS ...])
# A GoogleTest executable registered as one CTest test. COMMAND_PREFIX wraps the
# run, e.g. in a private D-Bus session.
function(dunverra_test target)
  if(NOT DUNVERRA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;COMMAND_PREFIX;LABELS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${DUNVERRA_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${ARG_COMMAND_PREFIX} $<TARGET_FILE:${target}>)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 600)
  endif()
  set_tests_properties(${target} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "unit;${ARG_LABELS}")
endfunction()

# dunverra_fuzzer(<target> SOURCES ... [DEPS ...] [CORPUS dir])
# A libFuzzer target, registered as a CTest test (label "fuzz") that runs for
# DUNVERRA_FUZZ_SECONDS from its seed corpus.
function(dunverra_fuzzer target)
  if(NOT DUNVERRA_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  # Checks shared between fuzzers are included as "<folder>/<file>.hpp".
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${target}.corpus)
  file(MAKE_DIRECTORY ${work})
  add_test(NAME ${target}
           COMMAND $<TARGET_FILE:${target}> -max_total_time=${DUNVERRA_FUZZ_SECONDS}
                   -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 ${work} ${ARG_CORPUS})
  set_tests_properties(${target} PROPERTIES LABELS fuzz TIMEOUT 600)
endfunction()

# dunverra_benchmark(<target> SOURCES ... [DEPS ...])
function(dunverra_benchmark target)
  if(NOT DUNVERRA_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  target_compile_options(${target} PRIVATE ${DUNVERRA_WARNINGS})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
