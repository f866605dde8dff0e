# What `cmake --install` lays out under the prefix: a working Tagsieve
# installation, and the run-time library for C++ consumers.
#
#   <prefix>/                          the install directory
#   <prefix>/common/english/zub20.rsd  the message database's place
#   <prefix>/_nti40/bin/tagsieve.so    the module, in the platform's bin directory
#   <prefix>/lib/libtsrt.a             the run-time library
#   <prefix>/include/tagsieve/...      its headers (kernel/, files/, ...)
#   <prefix>/lib/cmake/Tagsieve/       find_package(Tagsieve): Tagsieve::tsrt
#   <prefix>/lib/pkgconfig/tagsieve.pc
#
# A program in <prefix>/bin (or in <prefix>/_nti40/bin) finds the
# installation from its own directory; any other is pointed at it with
# COMMON or ZUBHOME.

# The platform directory and the version come from the one place that
# states them.
file(STRINGS ${CMAKE_SOURCE_DIR}/kernel/version.h _ts_platform REGEX "define TS_PLATFORM_DIR")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" TS_PLATFORM_DIR "${_ts_platform}")
file(STRINGS ${CMAKE_SOURCE_DIR}/kernel/version.h _ts_version REGEX "define TS_VERSION")
string(REGEX REPLACE ".*\"(.*)\".*" "\\1" TS_VERSION "${_ts_version}")

set(TS_INSTALL_LIBDIR lib)
set(TS_INSTALL_INCLUDEDIR include/tagsieve)
set(TS_INSTALL_CMAKEDIR lib/cmake/Tagsieve)

target_include_directories(tsrt PUBLIC
  $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>
  $<INSTALL_INTERFACE:${TS_INSTALL_INCLUDEDIR}>)
target_compile_features(tsrt PUBLIC cxx_std_20)

install(TARGETS tsrt EXPORT TagsieveTargets
  ARCHIVE DESTINATION ${TS_INSTALL_LIBDIR})
install(DIRECTORY kernel files language streams vdb
  DESTINATION ${TS_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h")
if(TARGET tagsieve)
  install(TARGETS tagsieve LIBRARY DESTINATION ${TS_PLATFORM_DIR}/bin)
endif()
# The host program, beside the module it loads by default.
if(TARGET sievehost)
  install(TARGETS sievehost RUNTIME DESTINATION ${TS_PLATFORM_DIR}/bin)
endif()

# provisional: the file the install-directory search looks for, made by
# the build until the virtual database that serves message texts lands.
set(TS_MESSAGE_DB ${CMAKE_BINARY_DIR}/zub20.rsd)
file(WRITE ${TS_MESSAGE_DB}
  "Tagsieve ${TS_VERSION} message database (provisional placeholder: messages 1 to 29 are built in)\n")
install(FILES ${TS_MESSAGE_DB} DESTINATION common/english)

include(CMakePackageConfigHelpers)
install(EXPORT TagsieveTargets NAMESPACE Tagsieve:: DESTINATION ${TS_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/TagsieveConfig.cmake.in
  ${CMAKE_BINARY_DIR}/TagsieveConfig.cmake
  INSTALL_DESTINATION ${TS_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/TagsieveConfigVersion.cmake
  VERSION ${TS_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/TagsieveConfig.cmake
  ${CMAKE_BINARY_DIR}/TagsieveConfigVersion.cmake
  DESTINATION ${TS_INSTALL_CMAKEDIR})

configure_file(${CMAKE_SOURCE_DIR}/cmake/tagsieve.pc.in ${CMAKE_BINARY_DIR}/tagsieve.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/tagsieve.pc DESTINATION ${TS_INSTALL_LIBDIR}/pkgconfig)
