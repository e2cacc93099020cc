# Makes the man page cellsift.1 from docs/cellsift.md with go-md2man:
#   cmake -DSOURCE=docs/cellsift.md -DOUTPUT=cellsift.1 -DVERSION=x.y.z -DMD2MAN=go-md2man -P man-page.cmake
# The page's own first heading gives way to the man page's title, NAME and SYNOPSIS.
file(READ ${SOURCE} text)
string(REGEX REPLACE "^# cellsift\\(1\\): ([^\n]*)\n" "" body "${text}")
string(REGEX MATCH "^# cellsift\\(1\\): ([^\n]*)" title "${text}")
set(summary "${CMAKE_MATCH_1}")
get_filename_component(folder ${OUTPUT} DIRECTORY)
set(page_md ${folder}/cellsift.1.md)
file(WRITE ${page_md} "% cellsift 1 \"\" \"cellsift ${VERSION}\" \"User Commands\"\n\n# NAME\n\ncellsift - ${summary}\n\n# SYNOPSIS\n${body}")
execute_process(COMMAND ${MD2MAN} -in ${page_md} -out ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "go-md2man failed on ${page_md}")
endif()
