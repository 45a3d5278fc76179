# The README shows examples/minimal_player.c as it is: fails when the file's text is not
# found in the README word for word.
file(READ ${README} VEXA_README)
file(READ ${EXAMPLE} VEXA_EXAMPLE_TEXT)
string(FIND "${VEXA_README}" "```c\n${VEXA_EXAMPLE_TEXT}```" VEXA_AT)
if(VEXA_AT EQUAL -1)
  message(FATAL_ERROR "README.md does not show ${EXAMPLE} as it is")
endif()
