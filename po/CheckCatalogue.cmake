# Fails unless the English catalogue translates every text of the template:
# no text missing, empty or fuzzy, and msgfmt's checks pass.
foreach(file "${POT}" "${EN}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} is not built")
  endif()
endforeach()
execute_process(COMMAND msgcmp --no-fuzzy-matching "${EN}" "${POT}"
                RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "Texts without an English translation:\n${errors}")
endif()
execute_process(COMMAND msgfmt --check --statistics -o /dev/null "${EN}"
                RESULT_VARIABLE status ERROR_VARIABLE report)
if(NOT status EQUAL 0 OR report MATCHES "fuzzy|untranslated")
  message(FATAL_ERROR "The English catalogue is not whole: ${report}")
endif()
message(STATUS "${report}")
