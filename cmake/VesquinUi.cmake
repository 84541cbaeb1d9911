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
