# `cpack -G DEB` in the build folder makes a Debian package of the tool: the program and its
# manual (the Runtime component). The engine's development files are not part of it.
set(CPACK_PACKAGE_NAME scribolt)
set(CPACK_PACKAGE_VENDOR "Scribolt developers")
set(CPACK_PACKAGE_CONTACT "Scribolt developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converts RTF documents to plain text or clean RTF")
set(CPACK_PACKAGE_DESCRIPTION
    "Scribolt reads an RTF document (or plain text) into its own rich-text engine and writes it \
out again as UTF-8 plain text or as 7-bit clean RTF. The text keeps paragraphs, tables, field \
results, list numbers and footnote marks, and leaves out hidden text. A failed conversion never \
damages an existing output file.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
# Only the Runtime component, as one package named scribolt.
set(CPACK_COMPONENTS_ALL Runtime)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The tool needs only the C and C++ runtime libraries; dpkg-shlibdeps (dpkg-dev) reads their
# versions off the binary, and without it they are named plainly.
find_program(SCRIBOLT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(SCRIBOLT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()

include(CPack)
