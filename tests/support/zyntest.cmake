# The shared test support (tests/support): zyntest holds what every test
# program may use (temporary directories, child processes, files, capture
# of descriptors, case names); zyntest_core the installations and stand-in
# servers of the core's tests.  zyn_add_tests links zyntest; the core's
# folders add zyntest_core.
add_library(zyntest STATIC
  ${CMAKE_CURRENT_LIST_DIR}/capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/child.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cut_proxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/files.cpp
  ${CMAKE_CURRENT_LIST_DIR}/keeper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/source_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/temp_dir.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tmux.cpp)
target_link_libraries(zyntest PUBLIC GTest::gtest Threads::Threads)
target_include_directories(zyntest PUBLIC ${CMAKE_SOURCE_DIR})

add_library(zyntest_core STATIC
  ${CMAKE_CURRENT_LIST_DIR}/c_installation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installation_admin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installation_cmd.cpp
  ${CMAKE_CURRENT_LIST_DIR}/installation_full.cpp
  ${CMAKE_CURRENT_LIST_DIR}/log_gateway.cpp
  ${CMAKE_CURRENT_LIST_DIR}/params.cpp
  ${CMAKE_CURRENT_LIST_DIR}/site.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trace_file.cpp)
target_link_libraries(zyntest_core PUBLIC zyntest zyncore)
target_compile_definitions(zyntest_core PRIVATE ZYN_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZYN_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
