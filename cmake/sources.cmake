# The sources of the build and the library's layers, once for both systems: CMakeLists.txt (Linux)
# and cmake/windows.cmake (Windows) include this file, so the two builds cannot drift apart.

# Every subsystem folder contributes its sources by glob, so adding a file needs no edit here.
# Processor-specific files live in an x86/ subfolder (each family's init there fills its function
# record from the feature word); on other processors the generic/ subfolder gives the init that
# keeps the plain functions. Files named *_avx2.cpp get AVX2 code generation, *_avx512.cpp AVX-512
# F and BW as well (callers must dispatch on the processor features before using them).
#
# On Windows, platform-specific files of a folder live in its win32/ subfolder, and a portable file
# of the same name in the folder itself gives way to it (the ELF-section command line of data/).
# The files of platform/ itself are the Linux back end, but for those named *_common.cpp, which
# both back ends share.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64|i.86")
  set(KIVO_ARCH_FOLDER x86)
else()
  set(KIVO_ARCH_FOLDER generic)
endif()
function(kivo_sources out)
  set(all "")
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    if(WIN32)
      file(GLOB native CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/win32/*.cpp)
      if(dir STREQUAL "platform")
        list(FILTER found INCLUDE REGEX "_common\\.cpp$")
      endif()
      foreach(f ${native})
        get_filename_component(name ${f} NAME)
        list(FILTER found EXCLUDE REGEX "/${dir}/${name}$")
      endforeach()
      list(APPEND found ${native})
    endif()
    list(APPEND all ${found})
    file(GLOB arch CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/${KIVO_ARCH_FOLDER}/*.cpp)
    list(APPEND all ${arch})
  endforeach()
  list(FILTER all EXCLUDE REGEX "/main\\.cpp$")
  foreach(f ${all})
    if(f MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-mavx2;-mavx512f;-mavx512bw")
    elseif(f MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-mavx2")
    elseif(f MATCHES "_sse2\\.cpp$")
      set_source_files_properties(${f} PROPERTIES COMPILE_OPTIONS "-msse2")
    endif()
  endforeach()
  if(NOT all)
    # A subsystem not built yet still gives a library to link against.
    set(all ${CMAKE_SOURCE_DIR}/scripts/empty_unit.cpp)
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

function(kivo_layer target)
  cmake_parse_arguments(LAYER "" "" "FOLDERS;LINKS" ${ARGN})
  kivo_sources(sources ${LAYER_FOLDERS})
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${LAYER_LINKS})
endfunction()

# The library in layers, lowest first; each links only the layers below it (scripts/check_layers.sh
# holds the includes to the same order):
#   platform -> base -> format, input -> video, audio, sound, convert, display -> engine -> programs
# The arguments are what the system's platform back end links. libkivo (the target kivo) is every
# layer up to the engine.
function(kivo_library)
  kivo_layer(kivo_platform FOLDERS platform LINKS ${ARGN})
  kivo_layer(kivo_base FOLDERS base LINKS kivo_platform)
  kivo_layer(kivo_format FOLDERS format LINKS kivo_base)
  kivo_layer(kivo_input FOLDERS input LINKS kivo_base)
  kivo_layer(kivo_video FOLDERS video LINKS kivo_base)
  kivo_layer(kivo_audio FOLDERS audio LINKS kivo_base)
  kivo_layer(kivo_sound FOLDERS sound LINKS kivo_base)
  kivo_layer(kivo_convert FOLDERS convert LINKS kivo_video)
  kivo_layer(kivo_display FOLDERS display LINKS kivo_convert)
  kivo_layer(kivo_engine FOLDERS engine
    LINKS kivo_format kivo_input kivo_video kivo_audio kivo_sound kivo_convert kivo_display)
  add_library(kivo INTERFACE)
  target_link_libraries(kivo INTERFACE kivo_engine)
endfunction()

# The sources of one folder of tests/, less the files named (without .cpp) after SKIP.
function(kivo_test_sources out folder)
  cmake_parse_arguments(TESTS "" "" "SKIP" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  foreach(name ${TESTS_SKIP})
    list(FILTER sources EXCLUDE REGEX "/${name}\\.cpp$")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# One test executable, test_FOLDER, over the shared fixtures (kivo_test_support) and GoogleTest's
# main function; the tests find their fixtures' sources through KIVO_TEST_SOURCE_DIR.
function(kivo_test_executable folder)
  add_executable(test_${folder} ${ARGN})
  target_link_libraries(test_${folder} PRIVATE kivo_test_support GTest::gtest_main)
  target_compile_definitions(test_${folder} PRIVATE KIVO_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()
