# Runs a command RUNS times and fails unless every run prints the same output,
# UUIDs aside (they are drawn afresh on every run).
# cmake -DCOMMAND="a;b;c" -DRUNS=3 -P SameOutput.cmake
set(first "")
foreach(run RANGE 1 ${RUNS})
  execute_process(COMMAND ${COMMAND} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "run ${run} failed (${rc}):\n${out}")
  endif()
  string(REGEX REPLACE "[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+-[0-9A-Fa-f]+" "" out "${out}")
  if(run EQUAL 1)
    set(first "${out}")
  elseif(NOT out STREQUAL first)
    message(FATAL_ERROR "run ${run} differs from the first:\n${first}\n---\n${out}")
  endif()
endforeach()
