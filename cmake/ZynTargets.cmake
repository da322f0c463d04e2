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

# zyn_add_tests(<dir> LIBS <libs>...): one test program per *_test.cpp (or
# *_test.c) file in <dir>, registered with CTest.  Test programs run with their
# own folder as working directory and a temporary directory per test.
function(zyn_add_tests dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/*_test.c)
  foreach(src ${tests})
    get_filename_component(name ${src} NAME_WE)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${dir})
    string(REPLACE "/" "_" prefix "${rel}")
    set(target t_${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} zyntest GTest::gtest GTest::gtest_main Threads::Threads)
    target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(${target} PRIVATE ZYN_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                               ZYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # Tests of loopback servers that other tests' clients could reach through
    # a reused port run alone.  CTest names are the test programs' own names
    # (NO_PRETTY_VALUES), so a case reruns by the name it was listed under.
    if(name IN_LIST ZYN_SERIAL_TESTS)
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
    else()
      gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
    endif()
  endforeach()
endfunction()
