# Writing and verifying a whole PIC24FJ256GB110 against the simulated bootloader
# paced at 57600 baud: how much the tool adds to the time on the wire.
add_executable(pic24_write_verify_bench ${CMAKE_CURRENT_LIST_DIR}/pic24_write_verify_bench.cpp)
target_include_directories(pic24_write_verify_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pic24_write_verify_bench PRIVATE corvane_core)
