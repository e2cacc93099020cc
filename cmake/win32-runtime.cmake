# Copies the mingw-w64 runtime DLLs that the host-side programs import
# (libgcc_s_dw2-1, libstdc++-6, libwinpthread-1) into the folder of the
# programs, so that the folder runs as it stands under wine or on Windows.
# Included by the parts that build Windows programs; does nothing elsewhere.
if(NOT WIN32 OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU" OR CELLSIFT_WIN32_RUNTIME_COPIED)
  return()
endif()
set(CELLSIFT_WIN32_RUNTIME_COPIED ON)
foreach(dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "mingw-w64 runtime DLL ${dll} not found (got '${path}')")
  endif()
  # Without their debug sections (libstdc++-6.dll: 21 MB -> 2 MB), which also
  # halves the start of every program under wine.
  set(copy ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${dll})
  if(NOT EXISTS ${copy} OR ${path} IS_NEWER_THAN ${copy})
    file(MAKE_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    execute_process(COMMAND ${CMAKE_STRIP} --strip-unneeded -o ${copy} ${path} RESULT_VARIABLE failed)
    if(failed)
      file(COPY ${path} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
    endif()
  endif()
endforeach()
