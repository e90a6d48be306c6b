# Installing Quorbel for other programs: both builds of the library (versioned), its header, the
# stand-ins it needs (the Windows layer, the engine, the movie player, the GLFW 2 interface) with
# their headers, the tools, a CMake package (find_package(Quorbel): Quorbel::Quorbel and friends)
# and pkg-config files. Layout under the prefix:
#   bin/                        swfrender, swfbuild, swfplay
#   include/quorbel/            quorbel.h and the Windows layer's base types and win32_host.h: all that
#                               a program of the library's includes off Windows
#   include/quorbel/win32/      the Windows layer's headers (windows.h, ole2.h ...), ShockwaveFlashObjects.h
#   include/quorbel/engine/     Horde3D.h, Horde3DUtils.h
#   include/quorbel/glfw2/GL/   glfw.h
#   lib/                        libQuorbel, libQuorbelSelfTexture, libquorbel-{win32,engine,glfw2}
#   lib/quorbel/                the player (libquorbel-flash.so) and comservers.reg naming it
#   lib/cmake/Quorbel/, lib/pkgconfig/
# The Windows headers and glfw.h reach a consumer's include path only through Quorbel::win32 and
# Quorbel::glfw2, where they cannot hide real headers of those names from programs that never asked.
# Programs find the player through lib/quorbel/comservers.reg, which the Windows layer reads from its
# own library folder (QUORBEL_COM_REGISTRY or a comservers.reg of their own can add more).
include(CMakePackageConfigHelpers)

set(qblIncludeDir ${CMAKE_INSTALL_INCLUDEDIR}/quorbel)
set(qblPlayerDir ${CMAKE_INSTALL_LIBDIR}/quorbel)
set(qblPackageDir ${CMAKE_INSTALL_LIBDIR}/cmake/Quorbel)

set(qblInstalledLibraries)
foreach(target win32 engine Quorbel QuorbelSelfTexture glfw2)
  if(TARGET ${target})
    list(APPEND qblInstalledLibraries ${target})
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
      INSTALL_RPATH "$ORIGIN")
  endif()
endforeach()

if(NOT TARGET Quorbel OR NOT TARGET engine OR NOT TARGET win32)
  return()
endif()

foreach(target Quorbel QuorbelSelfTexture)
  if(TARGET ${target})
    target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${qblIncludeDir}>)
  endif()
endforeach()
target_include_directories(win32 INTERFACE $<INSTALL_INTERFACE:${qblIncludeDir}>
  $<INSTALL_INTERFACE:${qblIncludeDir}/win32>)
target_include_directories(engine INTERFACE $<INSTALL_INTERFACE:${qblIncludeDir}/engine>)
if(TARGET glfw2)
  target_include_directories(glfw2 INTERFACE $<INSTALL_INTERFACE:${qblIncludeDir}/glfw2>)
endif()
install(TARGETS ${qblInstalledLibraries} EXPORT QuorbelTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

install(FILES ${PROJECT_SOURCE_DIR}/library/include/quorbel.h DESTINATION ${qblIncludeDir})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/win32/app_include/ DESTINATION ${qblIncludeDir}
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/win32/include/ DESTINATION ${qblIncludeDir}/win32
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/engine/include/ DESTINATION ${qblIncludeDir}/engine
  FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/player/interface/include/ DESTINATION ${qblIncludeDir}/win32
  FILES_MATCHING PATTERN "*.h")
if(TARGET glfw2)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform/glfw2/include/ DESTINATION ${qblIncludeDir}/glfw2
    FILES_MATCHING PATTERN "*.h")
endif()

# The tools, with the libraries found from where they lie.
foreach(tool swfrender swfbuild swfplay)
  if(TARGET ${tool})
    set_target_properties(${tool} PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET flashplayer)
  set_target_properties(flashplayer PROPERTIES INSTALL_RPATH "$ORIGIN/..")
  install(TARGETS flashplayer LIBRARY DESTINATION ${qblPlayerDir})
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/install/comservers.reg
    "# The movie player of this installation: {CLSID} library (relative to this file)\n"
    "{D27CDB6E-AE6D-11CF-96B8-444553540000} libquorbel-flash.so\n")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install/comservers.reg DESTINATION ${qblPlayerDir})
endif()

install(EXPORT QuorbelTargets NAMESPACE Quorbel:: DESTINATION ${qblPackageDir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuorbelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/install/QuorbelConfig.cmake
  INSTALL_DESTINATION ${qblPackageDir}
  PATH_VARS qblPlayerDir)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/install/QuorbelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install/QuorbelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/install/QuorbelConfigVersion.cmake
        DESTINATION ${qblPackageDir})

# The pkg-config files find the prefix from where they lie, so the tree can move.
file(RELATIVE_PATH qblPcToPrefix /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
foreach(pc quorbel quorbel-selftexture)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/install/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The minimal example built against an installed tree in a temporary prefix, through both the CMake
# package and pkg-config, as C and as C++, and run; the installed tools run from there too.
if(QBL_BUILD_TESTS AND TARGET flashplayer AND TARGET swfbuild)
  add_test(NAME install_tree
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test
      -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/cmake/install_test
      -DEXAMPLE=${PROJECT_SOURCE_DIR}/example/minimal/minimal.c
      -DGENERATOR=${CMAKE_GENERATOR}
      -DSANITIZE=${QBL_SANITIZE}
      -P ${PROJECT_SOURCE_DIR}/cmake/install_test/run.cmake)
  set_tests_properties(install_tree PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
