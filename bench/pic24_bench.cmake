# Writing and verifying a whole PIC24FJ256GB110 against the simulated bootloader
# paced at 57600 baud: how much the tool adds to the time on the wire.
add_executable(pic24_write_verify_bench ${CMAKE_CURRENT_LIST_DIR}/pic24_write_verify_bench.cpp)
target_include_directories(pic24_write_verify_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(pic24_write_verify_bench PRIVATE corvane_core)

# The same write on 1, 2, 4 and 8 boards at once through the command: boards
# side by side should take about the time of one.
add_executable(fleet_write_bench ${CMAKE_CURRENT_LIST_DIR}/fleet_write_bench.cpp)
target_include_directories(fleet_write_bench PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(fleet_write_bench PRIVATE corvane_core)
target_compile_definitions(fleet_write_bench PRIVATE CORVANE_COMMAND="$<TARGET_FILE:corvane>")
add_dependencies(fleet_write_bench corvane)
