# Fails unless PROGRAM is a Windows GUI program (subsystem 2, no console), as OBJDUMP -p shows it.
#   cmake -DOBJDUMP=<objdump> -DPROGRAM=<program.exe> -P CheckGuiSubsystem.cmake
execute_process(COMMAND ${OBJDUMP} -p ${PROGRAM} OUTPUT_VARIABLE headers RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${PROGRAM}: ${result}")
endif()
string(REGEX MATCH "\nSubsystem[ \t]+[^\n]*" subsystem "${headers}")
string(STRIP "${subsystem}" subsystem)
if(NOT subsystem MATCHES "\\(Windows GUI\\)")
    message(FATAL_ERROR "${PROGRAM} is not a Windows GUI program: ${subsystem}")
endif()
message(STATUS "${PROGRAM}: ${subsystem}")
