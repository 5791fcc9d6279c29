# Run by CPack on the staged files before it builds the package: Debian wants the manual page
# and the changelog compressed (gzip -9n, so that the package is reproducible).
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(COPY_FILE "${CPACK_ORVANE_CHANGELOG}" "${doc}/changelog")
foreach(file "${root}/share/man/man1/orvane.1" "${doc}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${file}: ${rc}")
  endif()
endforeach()
