# Shared build settings for every target of the project.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

set(ZV_WARNINGS -Wall -Wextra)
if(ZV_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(ZV_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# zv_add_library(<name> [DEPS <targets>...] [SOURCES <files>...] [EXCLUDE <files>...])
# A sub-system library built from every .cpp/.c in the calling folder (not
# recursing), so that people adding files never touch the same list. SOURCES
# names the files instead; EXCLUDE leaves files of the folder out (a folder
# holding two libraries).
function(zv_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;EXCLUDE" ${ARGN})
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE _srcs)
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
    foreach(x ${ARG_EXCLUDE})
      list(REMOVE_ITEM _srcs ${CMAKE_CURRENT_SOURCE_DIR}/${x})
    endforeach()
  endif()
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE ${ZV_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY ZV_ALL_LIBS ${name})
endfunction()

# zv_add_tests(<subsystem> LIBS <targets>...)
# Every *_test.cpp of the calling folder becomes one GoogleTest program
# <subsystem>_<file>; every *_child.cpp becomes a plain helper program
# <file> in ${ZV_TEST_BIN_DIR} that tests start as a real process.
set(ZV_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/testbin CACHE INTERNAL "")
function(zv_add_tests subsystem)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _children CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_child.cpp)
  set(_child_targets)
  foreach(src ${_children})
    get_filename_component(base ${src} NAME_WE)
    add_executable(${base} ${src})
    target_compile_options(${base} PRIVATE ${ZV_WARNINGS})
    target_link_libraries(${base} PRIVATE ${ARG_LIBS} zv_testsupport)
    set_target_properties(${base} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZV_TEST_BIN_DIR})
    list(APPEND _child_targets ${base})
  endforeach()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(src ${_tests})
    get_filename_component(base ${src} NAME_WE)
    set(t ${subsystem}_${base})
    add_executable(${t} ${src})
    target_compile_options(${t} PRIVATE ${ZV_WARNINGS})
    target_compile_definitions(${t} PRIVATE
      ZV_TEST_BIN_DIR="${ZV_TEST_BIN_DIR}"
      ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      ZV_BUILD_DIR="${CMAKE_BINARY_DIR}")
    target_link_libraries(${t} PRIVATE ${ARG_LIBS} zv_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
    if(_child_targets)
      add_dependencies(${t} ${_child_targets})
    endif()
    # Tools and programs the tests drive as real processes.
    foreach(prog zvreg zvget ZelvoDM ZVLauncher)
      if(TARGET ${prog})
        add_dependencies(${t} ${prog})
      endif()
    endforeach()
    # A test that cannot run here (no X server, no root) says so in the
    # summary instead of passing quietly.
    # No test reaches the secret service of the desktop it runs on (it would
    # keep the keys of test profiles in the user's keyring); the tests of the
    # passwords key start one of their own on a private bus.
    gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
      ENVIRONMENT_MODIFICATION "DBUS_SESSION_BUS_ADDRESS=set:disabled:")
  endforeach()
endfunction()

