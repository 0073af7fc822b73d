# cmake -DSOURCE_DIR=... -DOUTPUT=... -DBUILD_TYPE=... [-DSANITIZE=...] -P BuildInfo.cmake
# Writes OUTPUT with the build's description; leaves it untouched when the
# text is the same, so that nothing recompiles.
set(commit "")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} describe --always --dirty --abbrev=12
    WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE commit ERROR_QUIET
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    set(commit "")
  endif()
endif()
set(build "${BUILD_TYPE}")
if(SANITIZE)
  string(APPEND build " with sanitizers ${SANITIZE}")
endif()
if(commit)
  string(APPEND build ", commit ${commit}")
endif()
set(text "// Made by version/BuildInfo.cmake at build time.\n#define TVX_BUILD_DESCRIPTION \"${build}\"\n")
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUTPUT} "${text}")
endif()
