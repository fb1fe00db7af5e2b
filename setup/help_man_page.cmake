# cmake -DSCRIPT=... -DNAME=... -DSUMMARY=... -DVERSION=... -DOUTPUT=... -P help_man_page.cmake
# The man page of a script from its own --help: the usage line as the synopsis, the rest as the
# description, kept as the help lays it out.
execute_process(COMMAND sh ${SCRIPT} --help OUTPUT_VARIABLE help RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SCRIPT} --help failed")
endif()
string(REPLACE "${SCRIPT}" "${NAME}" help "${help}")
string(REPLACE "\\" "\\e" help "${help}")
string(REPLACE "-" "\\-" help "${help}")
string(REGEX REPLACE "\n$" "" help "${help}")
string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" help "${help}")
string(REGEX MATCH "^usage: [^\n]*" usage "${help}")
string(REGEX REPLACE "^usage: [^\n]*\n" "" description "${help}")
string(REGEX REPLACE "^usage: " "" usage "${usage}")
file(WRITE ${OUTPUT} ".TH ${NAME} 1 \"\" \"Marlix ${VERSION}\" \"User Commands\"
.SH NAME
${NAME} \\- ${SUMMARY}
.SH SYNOPSIS
.nf
${usage}
.fi
.SH DESCRIPTION
.nf
${description}
.fi
.SH SEE ALSO
.BR marlix (1),
.BR odbcinst (1)
")
