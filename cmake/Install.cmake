# What `cmake --install` puts where, by the GNU directory conventions under the chosen prefix.
#
# Two components: Runtime is the tool and its manual (and the engine's shared library when it is
# built shared); Development is the engine for other programs: headers, the library to link, a
# CMake package (find_package(Scribolt) gives Scribolt::richtext) and a pkg-config file.
include(CMakePackageConfigHelpers)

set(SCRIBOLT_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Scribolt)

if(BUILD_SHARED_LIBS)
  # The installed tool finds the installed engine wherever the prefix is.
  set_target_properties(scribolt PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
endif()

install(TARGETS scribolt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(FILES docs/scribolt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)

install(TARGETS scribolt_richtext EXPORT ScriboltTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
install(DIRECTORY richtext/include/scribolt DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(EXPORT ScriboltTargets NAMESPACE Scribolt:: DESTINATION ${SCRIBOLT_CMAKE_PACKAGE_DIR}
        COMPONENT Development)

configure_package_config_file(cmake/ScriboltConfig.cmake.in
  ${PROJECT_BINARY_DIR}/ScriboltConfig.cmake INSTALL_DESTINATION ${SCRIBOLT_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/ScriboltConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/ScriboltConfig.cmake ${PROJECT_BINARY_DIR}/ScriboltConfigVersion.cmake
        DESTINATION ${SCRIBOLT_CMAKE_PACKAGE_DIR} COMPONENT Development)

# The pkg-config file finds the prefix from its own place, so it stays right when the prefix is
# chosen at install time (cmake --install --prefix, DESTDIR, a package).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}" OR IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(SCRIBOLT_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(SCRIBOLT_PC_LIBDIR "${CMAKE_INSTALL_FULL_LIBDIR}")
  set(SCRIBOLT_PC_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
else()
  file(RELATIVE_PATH SCRIBOLT_PC_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
  string(REGEX REPLACE "/$" "" SCRIBOLT_PC_PREFIX "\${pcfiledir}/${SCRIBOLT_PC_PREFIX}")
  set(SCRIBOLT_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
  set(SCRIBOLT_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
configure_file(cmake/scribolt-richtext.pc.in ${PROJECT_BINARY_DIR}/scribolt-richtext.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/scribolt-richtext.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)
