# For the package tests run with cmake -P: run(<out_var> <command> <argument>...) runs the
# command (for 240 s at most), fails the test with its output unless it ends with status 0, and
# puts its standard output into out_var.

function(run out_var)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
    TIMEOUT 240)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (status ${status}):\n${out}${err}")
  endif()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()
