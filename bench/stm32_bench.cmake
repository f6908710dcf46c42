# The STM32 identification run against the simulated bootloader paced at 57600
# baud: how much the tool adds to the time on the wire.
add_executable(stm32_identify_bench ${CMAKE_CURRENT_LIST_DIR}/stm32_identify_bench.cpp)
target_include_directories(stm32_identify_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(stm32_identify_bench PRIVATE corvane_core)

# A 64 KiB image written and verified at 57600 baud 8E1, beside stm32flash.
add_executable(stm32_write_verify_bench ${CMAKE_CURRENT_LIST_DIR}/stm32_write_verify_bench.cpp)
target_include_directories(stm32_write_verify_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(stm32_write_verify_bench PRIVATE corvane_core)

# A whole PIC24F and a whole STM32 read into HEX backups at 57600 baud against
# their wire time, the STM32 beside stm32flash -r.
add_executable(read_bench ${CMAKE_CURRENT_LIST_DIR}/read_bench.cpp)
target_include_directories(read_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(read_bench PRIVATE corvane_core)
