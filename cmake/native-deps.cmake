# Native dependencies, all from Debian's -dev packages (scripts/setup).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(ZLIB REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(SPNG REQUIRED IMPORTED_TARGET spng)

add_library(dep_boost INTERFACE)
target_link_libraries(dep_boost INTERFACE Boost::headers Threads::Threads)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # Boost 1.74 looks for clang's coroutines only in libc++'s experimental
  # header; with libstdc++ (the fuzz preset) the standard one is there.
  target_compile_definitions(dep_boost INTERFACE BOOST_ASIO_HAS_CO_AWAIT=1 BOOST_ASIO_HAS_STD_COROUTINE=1)
endif()
add_library(dep_json INTERFACE)
target_link_libraries(dep_json INTERFACE nlohmann_json::nlohmann_json)
add_library(dep_ssl INTERFACE)
target_link_libraries(dep_ssl INTERFACE OpenSSL::SSL OpenSSL::Crypto)
add_library(dep_jpeg INTERFACE)
target_link_libraries(dep_jpeg INTERFACE PkgConfig::TURBOJPEG PkgConfig::LIBJPEG)
add_library(dep_spng INTERFACE)
target_link_libraries(dep_spng INTERFACE PkgConfig::SPNG ZLIB::ZLIB)
add_library(dep_gtest INTERFACE)
target_link_libraries(dep_gtest INTERFACE GTest::gtest GTest::gmock GTest::gtest_main)

# The relay's Redis client (its cluster mode): wanted only where the relay
# is built, so that the other native builds need nothing more installed.
if(VELMORA_TOOLS AND NOT VELMORA_FUZZ)
  pkg_check_modules(HIREDIS REQUIRED IMPORTED_TARGET hiredis)
  add_library(dep_hiredis INTERFACE)
  target_link_libraries(dep_hiredis INTERFACE PkgConfig::HIREDIS)
endif()
