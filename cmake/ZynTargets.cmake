# Helpers shared by the folder CMake files.

# zyn_glob(<var> <dir>...): the .cpp and .c files directly in the folders.
function(zyn_glob var)
  set(files)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    list(APPEND files ${found})
  endforeach()
  list(SORT files)
  set(${var} ${files} PARENT_SCOPE)
endfunction()

# zyn_add_tests(<dir> LIBS <libs>... [MAIN <target>] [ENVIRONMENT <var=value>...]):
# one test program per
# *_test.cpp (or *_test.c) file in <dir>, registered with CTest, with the main
# of <target> (default GTest::gtest_main; the core's tests take
# zyn_core_test_main, which calls zyn_core_start first).  Test programs run
# with their own folder as working directory and a temporary directory per
# test.  ENVIRONMENT sets variables for the cases of these programs only.
function(zyn_add_tests dir)
  cmake_parse_arguments(ARG "" "MAIN" "LIBS;ENVIRONMENT" ${ARGN})
  if(NOT ARG_MAIN)
    set(ARG_MAIN GTest::gtest_main)
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test.c)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" prefix "${rel}")
    set(target t_${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} zyntest ${ARG_MAIN} GTest::gtest Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE ZYN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                               ZYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # The test programs link the whole core each; without their debug
    # sections a build tree is a third smaller (sanitizer reports still name
    # the functions).  ZYN_TEST_DEBUGINFO=ON keeps them for a debugger.
    if(NOT ZYN_TEST_DEBUGINFO)
      target_link_options(${target} PRIVATE -Wl,--strip-debug)
    endif()
    # Tests of loopback servers that other tests' clients could reach through
    # a reused port run alone.  CTest names are the test programs' own names
    # (NO_PRETTY_VALUES), so a case reruns by the name it was listed under.
    set(props TIMEOUT 300)
    if(ARG_ENVIRONMENT)
      list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    if(name IN_LIST ZYN_SERIAL_TESTS)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props} RUN_SERIAL TRUE)
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES ${props})
    endif()
  endforeach()
endfunction()

# zyn_include_root(<target> <path> <source>): gives <target> an include root
# of its own in the build tree, holding only <path> (relative to the root, as
# the sources include it: "core/db") as a symbolic link to <source>, and adds
# it as a PUBLIC include directory.  A target then sees the headers of the
# targets it links and no others.
function(zyn_include_root target path source)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${path} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()

# zyn_add_include_check(<name> <target> <header> SEES|REFUSES): a CTest test
# "layers.<name>" that compiles a one-line source including <header> with the
# include directories of <target>'s own sources.  SEES: the compile must
# succeed; REFUSES: it must fail because the header is not found.
function(zyn_add_include_check name target header mode)
  set(src ${CMAKE_BINARY_DIR}/layercheck/${name}.cpp)
  file(WRITE ${src} "// A source of ${target} that includes ${header}.\n#include \"${header}\"\n")
  set(dirs "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")
  add_test(NAME layers.${name}
           COMMAND ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only "$<$<BOOL:${dirs}>:-I$<JOIN:${dirs},;-I>>" ${src}
           COMMAND_EXPAND_LISTS)
  if(mode STREQUAL "REFUSES")
    string(REPLACE "." "\\." pattern "${header}")
    set_tests_properties(layers.${name} PROPERTIES PASS_REGULAR_EXPRESSION
                         "${pattern}'?:? *(No such file or directory|file not found)")
  elseif(NOT mode STREQUAL "SEES")
    message(FATAL_ERROR "zyn_add_include_check: SEES or REFUSES, not ${mode}")
  endif()
endfunction()
