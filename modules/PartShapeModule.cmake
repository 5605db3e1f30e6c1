# The part-shape modules (included by modules/Conifold and modules/Branchfold). Each is a static
# library of its own code (the tests link it against a recording shape) and the module <Name>.so
# over it. Floating-point contraction stays off and fast math out, so the angle runs take the same
# number of steps on every machine.
function(kestrin_add_shape_module name library)
  add_library(${library} STATIC ${ARGN})
  target_include_directories(${library} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR})
  target_link_libraries(${library} PUBLIC Qt6::Core Qt6::Gui)
  target_compile_options(${library} PUBLIC -ffp-contract=off -fno-fast-math)
  set_target_properties(${library} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  kestrin_add_module(${name} ${CMAKE_CURRENT_SOURCE_DIR}/Exports.cpp)
  # The static library comes first on the link line, so libkestrin resolves its calls of the shape.
  target_link_libraries(${name} PRIVATE ${library} kestrin)
endfunction()
