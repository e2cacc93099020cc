# The example program of docs/c-api.md and the output that the document shows
# for it: the first ```c block, and the first ```text block after it.
#   cut:   cmake -DDOC=docs/c-api.md -DOUT_C=example.c -DOUT_TEXT=expected.txt -P doc_example.cmake
#   check: cmake -DPROGRAM=example -DINPUT=samples/sample.xls -DEXPECTED=expected.txt -P doc_example.cmake
# The first block of `text` opened by the line ```<kind>, into `block`; what
# follows it into `rest`.
function(cellsift_cut_block text kind block rest)
  set(opening "\n```${kind}\n")
  string(FIND "${text}" "${opening}" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "no ```${kind} block where the example's page has one")
  endif()
  string(LENGTH "${opening}" skip)
  math(EXPR start "${start} + ${skip}")
  string(SUBSTRING "${text}" ${start} -1 after)
  string(FIND "${after}" "\n```\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${after}" 0 ${end} found)
  string(SUBSTRING "${after}" ${end} -1 left)
  set(${block} "${found}" PARENT_SCOPE)
  set(${rest} "${left}" PARENT_SCOPE)
endfunction()

function(cellsift_cut_doc_example doc out_c out_text)
  file(READ ${doc} text)
  cellsift_cut_block("${text}" c program rest)
  cellsift_cut_block("${rest}" text output rest)
  file(WRITE ${out_c} "${program}")
  file(WRITE ${out_text} "${output}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND DOC)
  cellsift_cut_doc_example(${DOC} ${OUT_C} ${OUT_TEXT})
elseif(CMAKE_SCRIPT_MODE_FILE AND PROGRAM)
  execute_process(COMMAND ${PROGRAM} ${INPUT} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  file(READ ${EXPECTED} expected)
  if(NOT status EQUAL 0 OR NOT output STREQUAL expected)
    message(FATAL_ERROR "the example (status ${status}) printed:\n${output}${errors}\nand the document shows:\n${expected}")
  endif()
  message(STATUS "the example printed what the document shows")
endif()
