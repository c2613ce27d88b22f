# Runs the viewer with ARGS (arguments joined by "|") and no display at all (no DISPLAY,
# WAYLAND_DISPLAY or QT_QPA_PLATFORM), as on a server or in a package build, and expects exit
# status STATUS (0 unless given) and standard output, or standard error with STREAM=stderr,
# matching EXPECTED.
string(REPLACE "|" ";" args "${ARGS}")
if(NOT DEFINED STATUS)
  set(STATUS 0)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
          --unset=QT_QPA_PLATFORM ${PROGRAM} ${args}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(STREAM STREQUAL "stderr")
  set(checked "${err}")
else()
  set(checked "${out}")
endif()
if(NOT status EQUAL STATUS OR NOT checked MATCHES "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ${args}: status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
