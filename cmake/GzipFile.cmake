# cmake -DGZIP=... -DINPUT=... -DOUTPUT=... -P GzipFile.cmake
# Writes INPUT compressed to OUTPUT with no name or time stamp inside. The output appears only
# when gzip succeeded, so a failed run never leaves a broken page for the next build to accept.
execute_process(
  COMMAND ${GZIP} -n -9 -c
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "gzip failed on ${INPUT}: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
