# vf_add_gtest(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One GoogleTest program; every TEST becomes its own ctest entry.
function(vf_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                                          Threads::Threads vf_warnings)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Labels go on the folder: a list inside gtest_discover_tests' PROPERTIES
  # loses all but its first item.
  if(T_LABELS)
    set_property(DIRECTORY APPEND PROPERTY LABELS ${T_LABELS})
  endif()
  # A cross build lists its tests when ctest starts, through the emulator, so
  # building needs no wine.
  if(CMAKE_CROSSCOMPILING)
    set(vf_discovery_mode PRE_TEST)
  else()
    set(vf_discovery_mode POST_BUILD)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 60 DISCOVERY_MODE ${vf_discovery_mode}
                       PROPERTIES TIMEOUT ${T_TIMEOUT}
                                  ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
