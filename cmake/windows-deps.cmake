# Windows dependencies: header-only libraries through a folder of links to
# Debian's headers, compiled ones from the cache that scripts/windows-deps
# fills from Debian's source packages, GoogleTest from Debian's sources.
set(WINDEPS_ROOT "$ENV{WINDEPS_ROOT}" CACHE PATH "Cross-built Windows libraries")
if(NOT WINDEPS_ROOT)
  if(DEFINED ENV{XDG_CACHE_HOME})
    set(WINDEPS_ROOT "$ENV{XDG_CACHE_HOME}/velmora/windeps" CACHE PATH "" FORCE)
  else()
    set(WINDEPS_ROOT "$ENV{HOME}/.cache/velmora/windeps" CACHE PATH "" FORCE)
  endif()
endif()
# The OpenSSL built with the options of this checkout (see openssl.options).
set(openssl_options "${CMAKE_SOURCE_DIR}/cmake/openssl.options")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${openssl_options}")
file(SHA256 "${openssl_options}" openssl_hash)
string(SUBSTRING "${openssl_hash}" 0 8 openssl_tag)
set(openssl_dir "${WINDEPS_ROOT}/openssl-${openssl_tag}")
foreach(dir headers openssl-${openssl_tag} libjpeg-turbo libspng)
  if(NOT EXISTS "${WINDEPS_ROOT}/${dir}")
    message(FATAL_ERROR "${WINDEPS_ROOT}/${dir} is missing: run scripts/setup")
  endif()
endforeach()

add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE NOMINMAX)
add_link_options(-static -static-libgcc -static-libstdc++)

set(mingw_lib /usr/x86_64-w64-mingw32/lib)

# crypt32 and bcrypt are not among Windows' known DLLs, so a DLL of that name
# planted beside the program would be loaded in their place at start. They
# are delay-loaded instead: the first call loads them, after main has limited
# the DLL search to the system folder. A function missing from the .def
# files fails the link, so nothing slips back to a plain import.
set(delay_dir "${CMAKE_BINARY_DIR}/delayload")
file(MAKE_DIRECTORY "${delay_dir}")
foreach(dll crypt32 bcrypt)
  set(def "${CMAKE_SOURCE_DIR}/cmake/delayload/${dll}.def")
  set(out "${delay_dir}/lib${dll}_delay.a")
  execute_process(COMMAND x86_64-w64-mingw32-dlltool --input-def "${def}" --dllname ${dll}.dll
                          --output-delaylib "${out}"
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dlltool failed for ${dll}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${def}")
  add_library(dep_${dll} INTERFACE)
  target_link_libraries(dep_${dll} INTERFACE "${out}" "${mingw_lib}/libdelayimp.a")
endforeach()

add_library(dep_boost INTERFACE)
target_include_directories(dep_boost SYSTEM INTERFACE "${WINDEPS_ROOT}/headers")
target_link_libraries(dep_boost INTERFACE ws2_32 mswsock)
add_library(dep_json INTERFACE)
target_include_directories(dep_json SYSTEM INTERFACE "${WINDEPS_ROOT}/headers")
add_library(dep_ssl INTERFACE)
target_include_directories(dep_ssl SYSTEM INTERFACE "${openssl_dir}/include")
target_link_libraries(dep_ssl INTERFACE
  "${openssl_dir}/lib/libssl.a" "${openssl_dir}/lib/libcrypto.a"
  dep_crypt32 dep_bcrypt ws2_32 user32 advapi32)
add_library(dep_jpeg INTERFACE)
target_include_directories(dep_jpeg SYSTEM INTERFACE "${WINDEPS_ROOT}/libjpeg-turbo/include")
target_link_libraries(dep_jpeg INTERFACE "${WINDEPS_ROOT}/libjpeg-turbo/lib/libturbojpeg.a"
  "${WINDEPS_ROOT}/libjpeg-turbo/lib/libjpeg.a")
add_library(dep_spng INTERFACE)
target_include_directories(dep_spng SYSTEM INTERFACE "${WINDEPS_ROOT}/libspng/include")
target_compile_definitions(dep_spng INTERFACE SPNG_STATIC)
target_link_libraries(dep_spng INTERFACE "${WINDEPS_ROOT}/libspng/lib/libspng_static.a" "${mingw_lib}/libz.a")

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
add_library(dep_gtest INTERFACE)
target_link_libraries(dep_gtest INTERFACE gtest gmock gtest_main)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/scripts/wine-run;--timeout;600")
