# The shared test helpers (oracles, fixture makers, guarded buffers) as dz_test_support, for the
# tests and the benchmarks; included rather than added so that the packages found stay visible.
find_package(GTest REQUIRED)
find_package(JPEG REQUIRED)
find_library(GIF_LIBRARY NAMES gif REQUIRED)
find_path(GIF_INCLUDE_DIR gif_lib.h REQUIRED)

set(DZ_FIXTURES_DIR "${PROJECT_SOURCE_DIR}/../shared/fixtures")

file(GLOB DZ_SUPPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
add_library(dz_test_support STATIC ${DZ_SUPPORT_SOURCES})
target_include_directories(dz_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${GIF_INCLUDE_DIR}
                                           ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(dz_test_support PUBLIC
  DZ_FIXTURES_DIR="${DZ_FIXTURES_DIR}" DZ_TEST_TMP_DIR="${PROJECT_BINARY_DIR}/tests/tmp")
target_link_libraries(dz_test_support PUBLIC dorvaagifencoderKV GTest::gtest GTest::gtest_main
                                             JPEG::JPEG ${GIF_LIBRARY} Threads::Threads)
file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/tests/tmp)
