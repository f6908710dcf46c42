# corvane_key_protect: the desktop program's protection of the Wi-Fi key
# (key_protect.h), without Qt, so that it is built and tested without the
# program too. DPAPI on Windows; libsodium elsewhere, required only with the
# desktop program.
if(WIN32)
  add_library(corvane_key_protect STATIC ${CMAKE_CURRENT_LIST_DIR}/key_protect_dpapi.cpp)
  target_link_libraries(corvane_key_protect PRIVATE crypt32)
else()
  find_package(PkgConfig REQUIRED)
  if(CORVANE_BUILD_UI)
    pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  else()
    pkg_check_modules(SODIUM IMPORTED_TARGET libsodium)
  endif()
  if(SODIUM_FOUND)
    add_library(corvane_key_protect STATIC ${CMAKE_CURRENT_LIST_DIR}/key_protect_sodium.cpp)
    target_link_libraries(corvane_key_protect PRIVATE PkgConfig::SODIUM)
  endif()
endif()
if(TARGET corvane_key_protect)
  target_include_directories(corvane_key_protect PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
