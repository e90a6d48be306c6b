cmake_minimum_required(VERSION 3.20)
# Installs the build into a temporary prefix, then builds the consumer against it through the CMake
# package (both library builds) and pkg-config, and runs each on a red movie.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DSWFBUILD=... -DGENERATOR=... [-DSANITIZE=ON]
#         -P run.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(lastOutput "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file include/quorbel/quorbel.h include/quorbel/windows.h include/quorbel/engine/Horde3D.h
             include/quorbel/ShockwaveFlashObjects.h lib/quorbel/comservers.reg
             lib/cmake/Quorbel/QuorbelConfig.cmake lib/pkgconfig/quorbel.pc)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB libs RELATIVE ${prefix} ${prefix}/lib/libQuorbel.so* ${prefix}/lib/libQuorbelSelfTexture.so.1*)
foreach(want lib/libQuorbel.so lib/libQuorbel.so.1)
  if(NOT want IN_LIST libs)
    message(FATAL_ERROR "no ${want} among ${libs}")
  endif()
endforeach()

run(${SWFBUILD} ${SOURCE_DIR}/red.movie ${WORK_DIR}/red.swf)
# A tree built with the sanitizers wants programs built with them.
set(programFlags "")
if(SANITIZE)
  set(programFlags -fsanitize=address,undefined)
endif()
# No QUORBEL_COM_REGISTRY: the installed Windows layer finds the player beside itself.
unset(ENV{QUORBEL_COM_REGISTRY})

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=${programFlags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer ${WORK_DIR}/red.swf)
if(NOT lastOutput MATCHES "^rgba 255 0 0 255")
  message(FATAL_ERROR "the CMake-built consumer saw: ${lastOutput}")
endif()
run(${WORK_DIR}/cmake-build/consumer_self_texture ${WORK_DIR}/red.swf)
if(NOT lastOutput MATCHES "^rgba 255 0 0 255")
  message(FATAL_ERROR "the self-texture consumer saw: ${lastOutput}")
endif()

# Through pkg-config.
find_program(PKG_CONFIG pkg-config)
find_program(CXX NAMES c++ g++)
if(PKG_CONFIG AND CXX)
  set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
  run(${PKG_CONFIG} --cflags --libs quorbel)
  separate_arguments(flags UNIX_COMMAND "${lastOutput}")
  run(${CXX} -std=c++17 ${programFlags} ${SOURCE_DIR}/consumer/main.cpp ${flags} -Wl,-rpath,${prefix}/lib
      -o ${WORK_DIR}/pc-consumer)
  run(${WORK_DIR}/pc-consumer ${WORK_DIR}/red.swf)
  if(NOT lastOutput MATCHES "^rgba 255 0 0 255")
    message(FATAL_ERROR "the pkg-config-built consumer saw: ${lastOutput}")
  endif()
endif()
message(STATUS "installed tree works: CMake package and pkg-config")
