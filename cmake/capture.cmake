# cmake -DOUT=file -DPROGRAM=path "-DARGS=word ..." -P capture.cmake
# Writes what the program prints to OUT; fails the build when it fails. Runs at build time,
# where a generator's redirection is not portable.
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args} OUTPUT_FILE "${OUT}.tmp" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE "${OUT}.tmp")
  message(FATAL_ERROR "${PROGRAM} ${ARGS}: ${rc}")
endif()
file(RENAME "${OUT}.tmp" "${OUT}")
