# Stages `cmake --install` of a build tree in a temporary directory,
# builds the consumer against it with find_package and with pkg-config,
# and runs it: pointed at the installation with COMMON, and from the
# installation's bin directory, where it finds it by itself.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCXX=... -DCXX_FLAGS=... -P check.cmake

function(run)
  execute_process(COMMAND ${ARGV} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "failed (${rc}): ${ARGV}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

function(expect_install program prefix)
  run(${program} ${ARGN})
  if(NOT out MATCHES "install=${prefix}\n" OR NOT out MATCHES "module=1")
    file(REMOVE_RECURSE "${work}")
    message(FATAL_ERROR "${program} ${ARGN}: wanted install=${prefix} and module=1, got:\n${out}")
  endif()
endfunction()

set(tmp "$ENV{TMPDIR}")
if(NOT tmp)
  set(tmp /tmp)
endif()
string(RANDOM LENGTH 10 tag)
file(REAL_PATH "${tmp}" tmp)
set(work "${tmp}/tsrt-install-${tag}")
set(prefix "${work}/prefix")
file(REMOVE_RECURSE "${work}")

run(${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
run(${CMAKE_COMMAND} -S "${SOURCE_DIR}/testdata/consumer" -B "${work}/build"
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_COMPILER=${CXX}" "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
    "-DCMAKE_PREFIX_PATH=${prefix}")
run(${CMAKE_COMMAND} --build "${work}/build")
expect_install("${work}/build/consumer" "${prefix}" -COMMON "${prefix}")
file(MAKE_DIRECTORY "${prefix}/bin")
file(COPY "${work}/build/consumer" DESTINATION "${prefix}/bin")
expect_install("${prefix}/bin/consumer" "${prefix}")

find_program(PKG_CONFIG pkg-config)
if(PKG_CONFIG)
  set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
  run(${PKG_CONFIG} --cflags --libs tagsieve)
  string(STRIP "${out}" flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(cxx_flags UNIX_COMMAND "${CXX_FLAGS}")
  run(${CXX} ${cxx_flags} -std=c++20 "${SOURCE_DIR}/testdata/consumer/consumer.cpp"
      ${flags} -o "${work}/consumer_pc")
  expect_install("${work}/consumer_pc" "${prefix}" -COMMON "${prefix}")
else()
  message(STATUS "pkg-config not found: its package is not checked")
endif()
file(REMOVE_RECURSE "${work}")
