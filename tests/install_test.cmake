# Installs Scribolt into a fresh prefix and uses what it installed as another program would.
# CTest runs it as `cmake -DSTEP=<step> -D... -P install_test.cmake`, one test per step:
#   install    cmake --install into PREFIX: the tool runs, the manual, headers, CMake package and
#              pkg-config file are in their places, and the private warning flags are not exported
#   cmake      examples/ configured with find_package(Scribolt) against PREFIX, built and run
#   pkgconfig  the same example compiled with pkg-config's flags, and run
cmake_minimum_required(VERSION 3.16)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${status}): ${command}\n${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# What examples/rtf_to_text prints for its built-in document: the table row's cells are joined
# by a tab, the hidden text and the field's instruction are left out.
set(example_text "Café and naïve, bold\nName\tSize\nSee the link.\n")

function(check_example program)
  run(${program})
  if(NOT run_output STREQUAL example_text)
    message(FATAL_ERROR "${program} printed\n[${run_output}]\ninstead of\n[${example_text}]")
  endif()
endfunction()

separate_arguments(flags UNIX_COMMAND "${CXX_FLAGS}")

if(STEP STREQUAL "install")
  file(REMOVE_RECURSE "${PREFIX}" "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${PREFIX}")
  foreach(file IN ITEMS
      ${BINDIR}/scribolt
      ${MANDIR}/man1/scribolt.1
      ${LIBDIR}/cmake/Scribolt/ScriboltConfig.cmake
      ${LIBDIR}/cmake/Scribolt/ScriboltConfigVersion.cmake
      ${LIBDIR}/cmake/Scribolt/ScriboltTargets.cmake
      ${LIBDIR}/pkgconfig/scribolt-richtext.pc)
    if(NOT EXISTS "${PREFIX}/${file}")
      message(FATAL_ERROR "not installed: ${file}")
    endif()
  endforeach()
  # Exactly the public headers, and nothing of the engine's private code.
  file(GLOB public RELATIVE "${SOURCE_DIR}/richtext/include" "${SOURCE_DIR}/richtext/include/scribolt/*")
  file(GLOB installed RELATIVE "${PREFIX}/${INCLUDEDIR}" "${PREFIX}/${INCLUDEDIR}/*/*")
  if(NOT public OR NOT installed STREQUAL public)
    message(FATAL_ERROR "installed headers [${installed}], public headers [${public}]")
  endif()
  file(READ "${PREFIX}/${LIBDIR}/cmake/Scribolt/ScriboltTargets.cmake" targets)
  if(targets MATCHES "scribolt_warnings|-Wall|-Werror")
    message(FATAL_ERROR "the build's own warning flags are exported to users of the package")
  endif()
  run("${PREFIX}/${BINDIR}/scribolt" "${SOURCE_DIR}/examples/sample.rtf" "${WORK_DIR}/sample.txt")
  file(STRINGS "${WORK_DIR}/sample.txt" first LIMIT_COUNT 1)
  if(NOT first STREQUAL "Scribolt sample document")
    message(FATAL_ERROR "the installed scribolt wrote [${first}]")
  endif()

elseif(STEP STREQUAL "cmake")
  set(build "${WORK_DIR}/example-cmake")
  file(REMOVE_RECURSE "${build}")
  run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples" -B "${build}" -G "${GENERATOR}"
      "-DCMAKE_PREFIX_PATH=${PREFIX}" "-DCMAKE_CXX_COMPILER=${CXX}"
      "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
      "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build "${build}")
  check_example("${build}/rtf_to_text")

elseif(STEP STREQUAL "pkgconfig")
  if(NOT PKG_CONFIG)
    message("pkg-config not found: skipped")
    return()
  endif()
  set(ENV{PKG_CONFIG_PATH} "${PREFIX}/${LIBDIR}/pkgconfig")
  # A shared engine is found as a program built this way finds it, through the loader's path.
  set(ENV{LD_LIBRARY_PATH} "${PREFIX}/${LIBDIR}")
  run(${PKG_CONFIG} --modversion scribolt-richtext)
  string(STRIP "${run_output}" version)
  if(NOT version STREQUAL VERSION)
    message(FATAL_ERROR "pkg-config gives version ${version}, the project is ${VERSION}")
  endif()
  run(${PKG_CONFIG} --cflags --libs scribolt-richtext)
  separate_arguments(package_flags UNIX_COMMAND "${run_output}")
  set(program "${WORK_DIR}/rtf_to_text-pkgconfig")
  run(${CXX} -std=c++20 ${flags} "${SOURCE_DIR}/examples/rtf_to_text.cpp" ${package_flags}
      -o "${program}")
  check_example("${program}")

else()
  message(FATAL_ERROR "unknown STEP '${STEP}'")
endif()
