# Fuzz entry points and their seed corpora.
#
# A fuzz target is a source file defining
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
# that feeds one input to a parser and aborts when an invariant breaks.  Its
# seed corpus (one input per file) lives in the repository.
#
# ZYN_FUZZ=OFF (the default): every target is built with the normal compiler
# into a replay program (the entry point with a small driver main that runs
# it over every file it is given) and the CTest test fuzz.<name> replays the
# corpus, so each seed is an ordinary regression test.
#
# ZYN_FUZZ=ON: the whole build must use clang (16 or later) and is
# instrumented for coverage (-fsanitize=fuzzer-no-link); each target is also
# linked with libFuzzer into fuzz_<name>, and the target fuzz_<name>_run
# fuzzes for ZYN_FUZZ_SECONDS seconds, starting from a copy of the corpus in
# the build tree (new inputs are kept there; copy the useful ones into the
# repository's corpus).
option(ZYN_FUZZ "Build libFuzzer programs of the fuzz entry points (needs clang)" OFF)
set(ZYN_FUZZ_SECONDS 60 CACHE STRING "Seconds that each fuzz_<name>_run target fuzzes")

if(ZYN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZYN_FUZZ needs clang (configure with CMAKE_CXX_COMPILER=clang++-16)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

set(ZYN_FUZZ_REPLAY_MAIN ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)

# zyn_add_fuzz(<name> SOURCES <file>... CORPUS <dir> [LIBS <lib>...])
function(zyn_add_fuzz name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES OR NOT ARG_CORPUS)
    message(FATAL_ERROR "zyn_add_fuzz(${name}): SOURCES and CORPUS are required")
  endif()
  if(NOT IS_DIRECTORY ${ARG_CORPUS})
    message(FATAL_ERROR "zyn_add_fuzz(${name}): no corpus directory ${ARG_CORPUS}")
  endif()

  add_executable(fuzz_${name}_replay ${ARG_SOURCES} ${ZYN_FUZZ_REPLAY_MAIN})
  target_link_libraries(fuzz_${name}_replay PRIVATE ${ARG_LIBS})
  target_include_directories(fuzz_${name}_replay PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  add_test(NAME fuzz.${name} COMMAND fuzz_${name}_replay ${ARG_CORPUS})
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 300)

  if(ZYN_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS})
    target_include_directories(fuzz_${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set(work ${CMAKE_CURRENT_BINARY_DIR}/fuzz_corpus/${name})
    add_custom_target(fuzz_${name}_run
      COMMAND ${CMAKE_COMMAND} -E make_directory ${work}
      COMMAND ${CMAKE_COMMAND} -E copy_directory ${ARG_CORPUS} ${work}
      COMMAND fuzz_${name} -max_total_time=${ZYN_FUZZ_SECONDS} -close_fd_mask=3 ${work}
      DEPENDS fuzz_${name}
      USES_TERMINAL
      COMMENT "Fuzzing ${name} for ${ZYN_FUZZ_SECONDS} s")
  endif()
endfunction()
