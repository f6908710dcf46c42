# corvane_key_protect: the desktop program's protection of the Wi-Fi key
# (key_protect.h), without Qt. DPAPI on Windows; libsodium elsewhere, where it
# is needed only with the desktop program.
if(WIN32)
  add_library(corvane_key_protect STATIC ${CMAKE_CURRENT_LIST_DIR}/key_protect_dpapi.cpp)
  target_link_libraries(corvane_key_protect PRIVATE crypt32)
elseif(CORVANE_BUILD_UI)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SODIUM REQUIRED IMPORTED_TARGET libsodium)
  add_library(corvane_key_protect STATIC ${CMAKE_CURRENT_LIST_DIR}/key_protect_sodium.cpp)
  target_link_libraries(corvane_key_protect PRIVATE PkgConfig::SODIUM)
endif()
if(TARGET corvane_key_protect)
  target_include_directories(corvane_key_protect PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
endif()
