cmake_minimum_required(VERSION 3.20)
# Installs the build into a temporary prefix, compiles the minimal example's movie with the installed
# swfbuild, builds the minimal example against the tree through the CMake package (both library
# builds, C and C++) and through pkg-config (C), and runs each; describes the movie with the
# installed swfrender.
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DSOURCE_DIR=... -DEXAMPLE=minimal.c -DGENERATOR=...
#         [-DSANITIZE=ON] -P run.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  WORKING_DIRECTORY ${WORK_DIR})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(lastOutput "${out}" PARENT_SCOPE)
endfunction()

# What the minimal example prints when the movie drew and called.
function(expect_minimal program)
  run(${program} hello.swf)
  if(NOT lastOutput MATCHES "the movie called hello\\(world\\)\nrgba 255 255 255 255 at 32,32\n")
    message(FATAL_ERROR "${program} saw: ${lastOutput}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(file include/quorbel/quorbel.h include/quorbel/win32_types.h include/quorbel/win32_host.h
             include/quorbel/win32/windows.h include/quorbel/win32/ShockwaveFlashObjects.h
             include/quorbel/engine/Horde3D.h lib/quorbel/comservers.reg
             lib/cmake/Quorbel/QuorbelConfig.cmake lib/pkgconfig/quorbel.pc bin/swfrender bin/swfbuild
             bin/swfplay)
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

# No QUORBEL_COM_REGISTRY: the installed Windows layer finds the player beside itself.
unset(ENV{QUORBEL_COM_REGISTRY})
get_filename_component(exampleDir ${EXAMPLE} DIRECTORY)
run(${prefix}/bin/swfbuild ${exampleDir}/hello.movie ${WORK_DIR}/hello.swf)
run(${prefix}/bin/swfrender hello.swf --info)
if(NOT lastOutput MATCHES "runs here yes")
  message(FATAL_ERROR "the installed swfrender said: ${lastOutput}")
endif()

# A tree built with the sanitizers wants programs built with them.
set(programFlags "")
if(SANITIZE)
  set(programFlags -fsanitize=address,undefined)
endif()

# Through the CMake package.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/consumer -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release -DEXAMPLE=${EXAMPLE}
    "-DCMAKE_C_FLAGS=${programFlags}" "-DCMAKE_CXX_FLAGS=${programFlags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
expect_minimal(${WORK_DIR}/cmake-build/minimal)
expect_minimal(${WORK_DIR}/cmake-build/minimal_self_texture)

# Through pkg-config, with nothing but what it prints.
find_program(PKG_CONFIG pkg-config REQUIRED)
find_program(CC NAMES cc gcc REQUIRED)
set(ENV{PKG_CONFIG_PATH} ${prefix}/lib/pkgconfig)
run(${PKG_CONFIG} --cflags --libs quorbel)
separate_arguments(flags UNIX_COMMAND "${lastOutput}")
run(${CC} ${programFlags} ${EXAMPLE} ${flags} -o ${WORK_DIR}/pc-minimal)
expect_minimal(${WORK_DIR}/pc-minimal)
run(${CC} ${programFlags} -c ${SOURCE_DIR}/consumer/headers_alone.c ${flags} -o ${WORK_DIR}/headers_alone.o)
message(STATUS "installed tree works: CMake package and pkg-config, C and C++, the tools")
