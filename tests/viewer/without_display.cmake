# Runs the viewer with ARG and no display at all (no DISPLAY, WAYLAND_DISPLAY or
# QT_QPA_PLATFORM), as on a server or in a package build, and expects status 0 and standard
# output matching EXPECTED.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
          --unset=QT_QPA_PLATFORM ${PROGRAM} ${ARG}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 20)
if(NOT status EQUAL 0 OR NOT out MATCHES "${EXPECTED}")
  message(FATAL_ERROR "${PROGRAM} ${ARG}: status ${status}\nstdout: ${out}\nstderr: ${err}")
endif()
