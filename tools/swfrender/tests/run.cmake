cmake_minimum_required(VERSION 3.20)
# swfrender as a content author uses it: help and version, the log of what the movie says to its host
# in the independent player's lines, --info, and --out made when missing.
#   cmake -DSWFRENDER=... -DSWFBUILD=... -DSOURCE_DIR=... -DWORK_DIR=... -P run.cmake
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
function(expect what text)
  list(JOIN ARGN "" wanted)
  if(NOT "${text}" STREQUAL "${wanted}")
    message(FATAL_ERROR "${what}: got\n${text}\nwanted\n${wanted}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${SWFBUILD} ${SOURCE_DIR}/host_calls.movie ${WORK_DIR}/host_calls.swf)

run(${SWFRENDER} --help)
if(NOT out MATCHES "^usage: swfrender MOVIE.swf" OR NOT out MATCHES "--answer NAME=VALUE")
  message(FATAL_ERROR "--help printed: ${out}")
endif()
run(${SWFRENDER} --version)
if(NOT out MATCHES "^swfrender [0-9]+\\.[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "--version printed: ${out}")
endif()

# The same lines as the independent player prints for these options, and [getURL], which it cannot see;
# a second answer for one name is used by its second call, the call of a missing callback returns null.
run(${SWFRENDER} ${WORK_DIR}/host_calls.swf --trace --answer menu=yes --answer other=no --call compass north
    --call missing x)
expect("the log" "${out}" "[call] menu(\"continue\", 2)\nyes\n[fscommand] fullscreen true\n"
       "[getURL] http://example.org/ _blank\n[return] \"ok north\"\n[return] null\n")
expect("the warnings" "${err}" "swfrender: warning: getURL(\"http://example.org/\", \"_blank\"): this player opens no pages\n")
# Without --trace only the log's own lines.
run(${SWFRENDER} ${WORK_DIR}/host_calls.swf --log-calls)
expect("the log alone" "${out}" "[call] menu(\"continue\", 2)\n[fscommand] fullscreen true\n"
       "[getURL] http://example.org/ _blank\n")

run(${SWFRENDER} ${WORK_DIR}/host_calls.swf --info)
foreach(line "actionscript 1" "runs here yes" "callbacks on frame 1: compass"
             "unsupported:\n  getURL(\"http://example.org/\", \"_blank\"): this player opens no pages\n")
  string(FIND "${out}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "--info lacks \"${line}\":\n${out}")
  endif()
endforeach()

run(${SWFRENDER} ${WORK_DIR}/host_calls.swf --out ${WORK_DIR}/not/there/yet)
if(NOT EXISTS ${WORK_DIR}/not/there/yet/frame-0001.png)
  message(FATAL_ERROR "--out did not make its folder")
endif()
message(STATUS "swfrender: help, version, the host log, info and --out")
