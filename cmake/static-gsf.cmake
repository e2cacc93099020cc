# libgsf for the command, linked from the static archives of it and of every
# library under it (GLib, GObject, libxml2, ICU, ...) where the system has them
# all, as Debian's -dev packages do; else from the shared libraries.
#
# The shared libgsf brings some twenty libraries into every process (GIO,
# libxml2, ICU, libmount, libselinux, ...), and loading and relocating them
# took 4 ms of each start, a tenth of the command's time on a 13 MB workbook;
# from the archives only what reading a compound file needs is linked in, and
# the process starts in about the time of one that uses no library.
find_package(Threads REQUIRED)
option(CELLSIFT_STATIC_GSF "Link libgsf and the libraries under it from their static archives when all are installed" ON)

function(cellsift_link_gsf target)
  set(archives)
  set(missing)
  if(CELLSIFT_STATIC_GSF)
    # bz2: libgsf reads bzip2 streams, but its pkg-config file leaves libbz2 out.
    foreach(name IN LISTS GSF_STATIC_LIBRARIES ITEMS bz2)
      if(name MATCHES "^(m|pthread|dl|rt|c)$")
        continue()
      endif()
      find_library(CELLSIFT_ARCHIVE_${name} NAMES lib${name}.a HINTS ${GSF_STATIC_LIBRARY_DIRS})
      if(CELLSIFT_ARCHIVE_${name})
        list(APPEND archives ${CELLSIFT_ARCHIVE_${name}})
      else()
        list(APPEND missing lib${name}.a)
      endif()
    endforeach()
    list(REMOVE_DUPLICATES archives)
  endif()
  if(CELLSIFT_STATIC_GSF AND archives AND NOT missing)
    target_include_directories(${target} SYSTEM PRIVATE ${GSF_STATIC_INCLUDE_DIRS})
    target_compile_options(${target} PRIVATE ${GSF_STATIC_CFLAGS_OTHER})
    # One group: the archives refer to each other in both directions.
    target_link_libraries(${target} PRIVATE -Wl,--start-group ${archives} -Wl,--end-group Threads::Threads m
                                            ${CMAKE_DL_LIBS})
    message(STATUS "cellsift: libgsf linked from its static archives")
  else()
    if(CELLSIFT_STATIC_GSF)
      message(STATUS "cellsift: libgsf linked shared (no static archive of ${missing})")
    endif()
    target_link_libraries(${target} PRIVATE PkgConfig::GSF)
  endif()
endfunction()
