# tvx_engine_library(NAME [DEPS ...]): a library of every .cpp in the current
# folder, with includes from the project root. A folder with no sources yet
# becomes an interface library, so the tree configures while it grows.
function(tvx_engine_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${TVX_ROOT})
    target_link_libraries(${name} PUBLIC ${ARGN})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${TVX_ROOT})
    target_link_libraries(${name} INTERFACE ${ARGN})
  endif()
endfunction()

# tvx_test(NAME [LIBS ...]): one GoogleTest binary of every .cpp in the
# current folder, registered with ctest test by test and labelled NAME (ctest
# -L NAME runs one binary's tests).
function(tvx_test name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${TVX_ROOT} ${TVX_ROOT}/tests)
  target_link_libraries(${name} PRIVATE ${ARGN} tvx_testsupport GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600 LABELS ${name})
endfunction()
