# The floors of the tree, which every include must point down: the build stops at
# configure time where one points the wrong way, and the test layout.include_floors
# runs the same check over the sources as they are now (an include put into a file
# already there does not make CMake configure again).
#
#   interface/   the ground floor: the host interface and the complete reading's
#                face, which include nothing of the plug-in
#   cells/       the stores, below the records: nothing of biff/
#   biff/        the records and their walks
#   host/        the entry on top, which nothing includes
#   standin/     the stand-in host, which includes nothing of the plug-in or the command
#   reading/     the reading library, over the plug-in's core and the stand-in host
#   tools/, python/, capi/
#                the faces over the library (the command, the Python module, the
#                C API), which include nothing of each other
#
# Nothing of the plug-in includes the stand-in host, the library or its faces.
#
# As a script: cmake -DSOURCE_DIR=<the tree> -P include-floors.cmake

# Stops with a message naming the file and its include when a C or C++ file of
# `folders` includes a file of a folder that `pattern` matches.
function(cellsift_refuse_includes root folders pattern what)
  set(globs)
  foreach(folder ${folders})
    foreach(extension h c cpp)
      list(APPEND globs ${root}/${folder}/*.${extension})
    endforeach()
  endforeach()
  if(CMAKE_SCRIPT_MODE_FILE)
    file(GLOB_RECURSE files ${globs})
  else()
    file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  endif()
  foreach(file ${files})
    file(STRINGS ${file} found REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](${pattern})/")
    if(found)
      message(FATAL_ERROR "${file} includes ${what}: ${found}")
    endif()
  endforeach()
endfunction()

function(cellsift_check_include_floors root)
  if(NOT EXISTS ${root}/biff/record_table.h OR NOT EXISTS ${root}/host/entry.cpp)
    message(FATAL_ERROR "${root} is not the tree whose floors this checks (no biff/record_table.h or host/entry.cpp)")
  endif()
  cellsift_refuse_includes(${root} "interface;cells;biff;host" "standin|reading|tools|python|capi"
                           "the stand-in host, the reading library or a face over it")
  cellsift_refuse_includes(${root} "interface" "cells|biff|host" "the plug-in above the ground floor")
  cellsift_refuse_includes(${root} "cells" "biff" "the record walk")
  cellsift_refuse_includes(${root} "interface;cells;biff;host;standin;reading;tools;python;capi;tests;fuzz;bench" "host"
                           "the entry, which is the top floor")
  cellsift_refuse_includes(${root} "standin" "interface|cells|biff|host|reading|tools|python|capi"
                           "the plug-in, the reading library or a face over it")
  cellsift_refuse_includes(${root} "reading" "tools|python|capi" "a face over the library")
  cellsift_refuse_includes(${root} "tools" "python|capi" "another face over the library")
  cellsift_refuse_includes(${root} "python" "tools|capi" "another face over the library")
  cellsift_refuse_includes(${root} "capi" "tools|python" "another face over the library")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  if(NOT SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<the tree> -P include-floors.cmake")
  endif()
  cellsift_check_include_floors(${SOURCE_DIR})
  message(STATUS "every include of ${SOURCE_DIR} points down its floors")
endif()
