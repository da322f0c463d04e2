# Checks the names of the cases of the test programs: every name readable and
# the same in every build.  A case of a parameterised suite needs a name of
# its own (a name generator or named rows): fails when a listed name holds
# "byte object" (a parameter printed as its memory) or a case is known by
# its number alone.
#   cmake -DLIST=<file with one test program a line> -P case_names.cmake
file(STRINGS "${LIST}" programs)
set(bad)
set(count 0)
foreach(program ${programs})
  execute_process(COMMAND "${program}" --gtest_list_tests
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(APPEND bad "${program}: --gtest_list_tests failed (${rc}): ${err}")
    continue()
  endif()
  # Brackets and semicolons in printed values would disturb the list.
  string(REGEX REPLACE "[][;]" "_" out "${out}")
  string(REPLACE "\n" ";" lines "${out}")
  set(suite "")
  foreach(line ${lines})
    if(line MATCHES "^([^ ].*)\\.( *#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ #]+)(.*)$")
      set(name "${suite}.${CMAKE_MATCH_1}")
      set(comment "${CMAKE_MATCH_2}")
      math(EXPR count "${count} + 1")
      if(name MATCHES "byte object")
        list(APPEND bad "${program}: ${name}")
      elseif(comment MATCHES "GetParam\\(\\)" AND name MATCHES "/[0-9]+$")
        list(APPEND bad "${program}: ${name} is known by its number only")
      endif()
    endif()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "Cases without a name of their own:\n${text}")
endif()
message(STATUS "${count} test names checked")
