# The window folders. Each keeps its plain logic (files U*.cpp, no Qt) in a model library of its
# own, so that vesquin-run and the sanitizer build use the same models as the windows without
# linking Qt, and its windows (W*.cpp and the Qt helpers) in a second library on top of it.

# vesquin_ui_models(NAME [libraries...]): the model library NAME from U*.cpp and its
# GoogleTest suite from tests/*.cpp.
function(vesquin_ui_models NAME)
    file(GLOB model_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/U*.cpp)
    if(NOT model_sources)
        return()
    endif()
    add_library(${NAME} STATIC ${model_sources})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC ${ARGN})
    vesquin_add_test_suite(${NAME}_tests ${CMAKE_CURRENT_SOURCE_DIR}/tests ${NAME})
endfunction()

# vesquin_ui_windows(NAME [libraries...]): the window library NAME from W*.cpp (Qt, moc on), and
# one QtTest program per tests/window/*.cpp, run under the offscreen platform and labelled
# "window" (the sanitizer run leaves them out).
function(vesquin_ui_windows NAME)
    find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
    file(GLOB window_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/W*.cpp)
    if(NOT window_sources)
        return()
    endif()
    add_library(${NAME} STATIC ${window_sources})
    set_target_properties(${NAME} PROPERTIES AUTOMOC ON)
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${NAME} PUBLIC vesquin_ui_common Qt6::Widgets ${ARGN})
    file(GLOB window_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/window/*.cpp)
    foreach(test_source ${window_tests})
        get_filename_component(test_name ${test_source} NAME_WE)
        add_executable(${test_name} ${test_source})
        set_target_properties(${test_name} PROPERTIES AUTOMOC ON)
        target_link_libraries(${test_name} PRIVATE ${NAME} Qt6::Test)
        add_test(NAME window.${test_name} COMMAND ${test_name})
        set_tests_properties(window.${test_name} PROPERTIES LABELS window TIMEOUT 300
                             ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endforeach()
endfunction()
