# cmake -D NM=... -D BACKEND=libvanto_xml.a -D WRAPPER=vanto_alloc_libxml2_tests
#       -D WRAPPED=list -D UNWRAPPED=list -P CheckWrapList.cmake
# Fails when the backend calls a libxml2 function that neither list names (a new call that the
# allocation-failure loop would never fail), when a list names one it no longer calls, or when
# a wrapped call has no __wrap_ in the test (the linker would then fail it, not the test).
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -u ${BACKEND} OUTPUT_VARIABLE undefined RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${BACKEND} failed")
endif()
string(REGEX MATCHALL "U (xml|html)[A-Za-z0-9_]*" calls "${undefined}")
list(TRANSFORM calls REPLACE "^U " "")
list(REMOVE_DUPLICATES calls)
list(SORT calls)

set(named ${WRAPPED} ${UNWRAPPED})
set(problems)
foreach(call ${calls})
  if(NOT call IN_LIST named)
    list(APPEND problems "the backend calls ${call}, which neither list names")
  endif()
endforeach()
foreach(call ${named})
  if(NOT call IN_LIST calls)
    list(APPEND problems "${call} is listed but the backend no longer calls it")
  endif()
endforeach()

execute_process(COMMAND ${NM} --defined-only ${WRAPPER} OUTPUT_VARIABLE defined
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} --defined-only ${WRAPPER} failed")
endif()
foreach(call ${WRAPPED})
  if(NOT defined MATCHES " T __wrap_${call}\n")
    list(APPEND problems "${call} is wrapped but the test defines no __wrap_${call}")
  endif()
endforeach()

list(LENGTH calls count)
if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The --wrap list of tests/alloc/CMakeLists.txt:\n  ${text}")
endif()
message(STATUS "${count} libxml2 calls of the backend, each wrapped or named as not failing")
