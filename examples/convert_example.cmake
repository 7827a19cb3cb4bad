# Converts INPUT with PROGRAM into OUTPUT and prints the result.
execute_process(COMMAND ${PROGRAM} ${INPUT} OUTPUT_FILE ${OUTPUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "mirvek_obj ended with status ${status}")
endif()
file(READ ${OUTPUT} text)
message("${OUTPUT}:${text}")
