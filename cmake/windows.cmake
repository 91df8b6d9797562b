# The Windows build (MinGW-w64, cmake/mingw-w64.cmake): the same library and player source as on
# Linux over the platform/win32/ back end, the player as ZivaRaro.exe with its string resources, and
# the unit tests of the library and platform folders that run under Wine (scripts/test_windows.sh).
#
# What the build machine runs comes from the Linux build (KIVO_HOST_BUILD, build/release by default):
# the end picture's source, made there by the content generator.
set(KIVO_HOST_BUILD "${CMAKE_SOURCE_DIR}/build/release" CACHE PATH "the Linux build that made the content")

# The C library's formatted output as the language defines it (%zu and the like), not the system's.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)

# This compiler emits the per-thread initialiser of an inline thread_local reference (the display's
# buffer_error_text) as an ordinary function in every object that uses it instead of a shared one;
# the copies are identical, and the linker is told to keep one.
add_link_options(-Wl,--allow-multiple-definition)

# Only the kernel, the window manager, GDI, the multimedia library and the shell are linked; DirectDraw
# and DirectSound are loaded when first used.
kivo_library(Threads::Threads winmm gdi32 user32 shell32 ole32)
# The headers of the system's interfaces give their names as macros; the back end wants them plain.
target_compile_definitions(kivo_platform PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)

kivo_layer(kivo_data FOLDERS data LINKS kivo_base)
set(KIVO_END_PICTURE_SOURCE "${KIVO_HOST_BUILD}/data/end_picture_data.cpp")
if(NOT EXISTS "${KIVO_END_PICTURE_SOURCE}")
  message(FATAL_ERROR "${KIVO_END_PICTURE_SOURCE} is missing: build the Linux release first (make windows does)")
endif()
target_sources(kivo_data PRIVATE ${KIVO_END_PICTURE_SOURCE})

kivo_layer(kivo_player FOLDERS player LINKS kivo_engine kivo_data)
# The trace's printf-format attribute is checked against the system's own printf here, which lacks
# the standard's size letters (%zu) that the output functions in use do have; the Linux build checks
# those formats.
target_compile_options(kivo_player PRIVATE -Wno-format)
# A windowed program (no console of its own); the string table holds the embedded command line.
add_executable(ZivaRaro WIN32 player/main.cpp ${CMAKE_SOURCE_DIR}/data/win32/resources.rc)
target_link_libraries(ZivaRaro PRIVATE kivo_player)

# ---- Tests: GoogleTest from Debian's source package, built with the cross compiler ----
option(KIVO_WINDOWS_TESTS "build the unit tests that run under Wine" ON)
if(NOT KIVO_WINDOWS_TESTS)
  return()
endif()
set(KIVO_GTEST_SOURCE /usr/src/googletest/googletest CACHE PATH "GoogleTest's source")
add_library(gtest STATIC ${KIVO_GTEST_SOURCE}/src/gtest-all.cc)
target_include_directories(gtest SYSTEM PUBLIC ${KIVO_GTEST_SOURCE}/include PRIVATE ${KIVO_GTEST_SOURCE})
target_compile_options(gtest PRIVATE -w)
target_link_libraries(gtest PUBLIC Threads::Threads)
add_library(gtest_main STATIC ${KIVO_GTEST_SOURCE}/src/gtest_main.cc)
target_include_directories(gtest_main SYSTEM PRIVATE ${KIVO_GTEST_SOURCE}/include)
target_link_libraries(gtest_main PUBLIC gtest)
# Under the name the Linux build's package gives it, for the test executables both builds make alike.
add_library(GTest::gtest_main ALIAS gtest_main)

# The shared fixtures that need neither the tools nor another process.
set(KIVO_WINDOWS_SUPPORT bit_writer plane_builder movie_builder temp_file hostile_movies test_sound_output
  golden_movies scripted_clock)
set(support_sources "")
foreach(name ${KIVO_WINDOWS_SUPPORT})
  list(APPEND support_sources ${CMAKE_SOURCE_DIR}/tests/support/${name}.cpp)
endforeach()
add_library(kivo_test_support STATIC ${support_sources})
target_link_libraries(kivo_test_support PUBLIC kivo kivo_player gtest)
target_include_directories(kivo_test_support PUBLIC ${CMAKE_SOURCE_DIR}/tests)

# The test folders of the library and the platform, less the files that are about Linux (other
# processes, FIFOs, SDL's drivers, the X server) or need the tools and the encoder; tests/windows/
# holds the Windows back end's own tests.
set(KIVO_WINDOWS_TEST_FOLDERS base format input video audio sound convert engine platform windows)
set(KIVO_WINDOWS_SKIP_input stream_source_test)
set(KIVO_WINDOWS_SKIP_video decode_checksums_test fuzz_test golden_pictures_test)
set(KIVO_WINDOWS_SKIP_audio decode_wav_test)
set(KIVO_WINDOWS_SKIP_sound bench_playback_sound_test capture_test selection_test)
set(KIVO_WINDOWS_SKIP_convert surface_table_test)
set(KIVO_WINDOWS_SKIP_engine decode_workers_test)
set(KIVO_WINDOWS_SKIP_platform file_test sound_buffer_test system_profile_message_test wave_device_test)
foreach(folder ${KIVO_WINDOWS_TEST_FOLDERS})
  kivo_test_sources(sources ${folder} SKIP ${KIVO_WINDOWS_SKIP_${folder}})
  if(NOT sources)
    continue()
  endif()
  kivo_test_executable(${folder} ${sources})
endforeach()
# The back end's tests read the string table the player has.
if(TARGET test_windows)
  target_sources(test_windows PRIVATE ${CMAKE_SOURCE_DIR}/data/win32/resources.rc)
endif()
