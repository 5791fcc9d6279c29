# Installation and the Debian package. The completion scripts and the manual page are made
# at build time by the built programs, so they always match the command tree. The emulator
# installs only when asked for: cmake --install build --component emulator.

include(GNUInstallDirs)
set(ORVANE_VERSION ${PROJECT_VERSION})
# SOURCE_DATE_EPOCH, when set, fixes the manual page's date for a reproducible build.
string(TIMESTAMP ORVANE_RELEASE_DATE "%Y-%m-%d" UTC)

add_executable(orvane-manpage ${PROJECT_SOURCE_DIR}/tools/manpage/main.cpp)
target_link_libraries(orvane-manpage PRIVATE orvane_cli)
orvane_warnings(orvane-manpage)

set(ORVANE_SHARE ${PROJECT_BINARY_DIR}/share)
set(orvane_generated)
# orvane_generate(<file under share/> <target> <arguments>): the target's output as the file.
function(orvane_generate file target arguments)
  set(out ${ORVANE_SHARE}/${file})
  get_filename_component(dir ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DOUT=${out} -DPROGRAM=$<TARGET_FILE:${target}> "-DARGS=${arguments}"
            -P ${PROJECT_SOURCE_DIR}/cmake/capture.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/capture.cmake
    COMMENT "Generating share/${file}" VERBATIM)
  set(orvane_generated ${orvane_generated} ${out} PARENT_SCOPE)
endfunction()

orvane_generate(bash-completion/completions/orvane orvane "completion bash")
orvane_generate(zsh/vendor-completions/_orvane orvane "completion zsh")
orvane_generate(fish/vendor_completions.d/orvane.fish orvane "completion fish")
orvane_generate(man/man1/orvane.1 orvane-manpage "${ORVANE_VERSION} ${ORVANE_RELEASE_DATE}")
add_custom_target(orvane_share ALL DEPENDS ${orvane_generated})

install(TARGETS orvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvane)
install(FILES ${ORVANE_SHARE}/bash-completion/completions/orvane
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions COMPONENT orvane)
install(FILES ${ORVANE_SHARE}/zsh/vendor-completions/_orvane
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT orvane)
install(FILES ${ORVANE_SHARE}/fish/vendor_completions.d/orvane.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d COMPONENT orvane)
install(FILES ${ORVANE_SHARE}/man/man1/orvane.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT orvane)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvane COMPONENT orvane)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides RENAME orvane
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides COMPONENT orvane)
install(TARGETS orvane-emulator RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT emulator EXCLUDE_FROM_ALL)

# The Debian package: the default components only, with the dependencies that
# dpkg-shlibdeps reads from the binary.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvane)
set(CPACK_PACKAGE_VERSION ${ORVANE_VERSION})
set(CPACK_PACKAGE_CONTACT "orvane developers <orvane@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Orvane edge-cloud platform")
set(CPACK_PACKAGE_DESCRIPTION "orvane manages applications and application instances on the\n\
Orvane edge-cloud platform one call at a time, and deploys an application\n\
and its instances on many cloudlets from one declarative deployment file.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};orvane;orvane;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is loaded with dlopen on the first request, out of dpkg-shlibdeps' sight;
# curl_multi_poll, the newest function it uses, came with 7.66.0.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.66.0)")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Debian's policy wants the manual page and the changelog compressed in the package only.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_docs.cmake)
set(CPACK_ORVANE_CHANGELOG ${PROJECT_SOURCE_DIR}/packaging/changelog)
include(CPack)
