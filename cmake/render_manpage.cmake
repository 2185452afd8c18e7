# Renders the Markdown manual page with the tool and puts the title line in
# front, which the man renderer leaves to its caller.
# Expects TOOL, SOURCE, OUTPUT and VERSION.
execute_process(
  COMMAND "${TOOL}" -t man "${SOURCE}"
  OUTPUT_VARIABLE body
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "rendering ${SOURCE} failed (${status}): ${errors}")
endif()
file(WRITE "${OUTPUT}.tmp" ".TH SKRIB 1 \"\" \"skrib ${VERSION}\" \"User Commands\"\n${body}")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
