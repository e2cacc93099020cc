# The quick string copy of arrays.cpp reads 16 bytes at a time, past a text's
# end, which under the thread sanitizer could meet another thread's write: every
# compiler's thread sanitizer build must leave it out, and a plain build keep it.
#   cmake "-DCOMPILERS=g++|clang++" -DSOURCE_ROOT=... -P thread_sanitizer_builds.cmake
set(source ${SOURCE_ROOT}/standin/src/arrays.cpp)
string(REPLACE "|" ";" compilers "${COMPILERS}")
foreach(compiler IN LISTS compilers)
  foreach(flags "" "-fsanitize=thread")
    execute_process(COMMAND ${compiler} -std=c++20 ${flags} -E -I${SOURCE_ROOT}/standin/include
                            -I${SOURCE_ROOT}/standin/src ${source}
                    OUTPUT_VARIABLE preprocessed ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${compiler} ${flags} -E failed on arrays.cpp: ${errors}")
    endif()
    string(FIND "${preprocessed}" "quickString" at)
    if(flags STREQUAL "" AND at EQUAL -1)
      message(FATAL_ERROR "${compiler}: the plain build has no quick string copy")
    elseif(NOT flags STREQUAL "" AND NOT at EQUAL -1)
      message(FATAL_ERROR "${compiler} ${flags}: the thread sanitizer build has the quick string copy")
    endif()
  endforeach()
endforeach()
message(STATUS "thread sanitizer builds of ${compilers} leave out the quick string copy")
