# A model library made of every source file in its folder, so adding a file needs no list edit.
function(davlo_add_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${_sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# One test executable per tst_*.cpp file of the calling folder, each registered with CTest.
function(davlo_add_tests)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(_src ${_tests})
    get_filename_component(_name ${_src} NAME_WE)
    add_executable(${_name} ${_src})
    target_link_libraries(${_name} PRIVATE davlo_test_support Qt6::Test ${ARG_LIBS})
    add_test(NAME ${_name} COMMAND ${_name})
    # Only a hang may reach the limit: the longest test takes several minutes on a loaded
    # machine (ctest -j16 at a load of 40 on 8 cores).
    # The motion wish is given here, so no test asks gsettings, which writes under the real home.
    set_tests_properties(${_name} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;DAVLO_SOURCE_DIR=${PROJECT_SOURCE_DIR};DAVLO_RESOURCE_DIR=${DAVLO_RESOURCE_DIR};DAVLO_REDUCE_MOTION=0"
      TIMEOUT 900)
    # Children get the desktop session's variables; tests that check their exact environment
    # must not depend on the shell they are started from.
    set_tests_properties(${_name} PROPERTIES ENVIRONMENT_MODIFICATION
      "DISPLAY=unset:;WAYLAND_DISPLAY=unset:;XAUTHORITY=unset:;XDG_RUNTIME_DIR=unset:")
  endforeach()
endfunction()
