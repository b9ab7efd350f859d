# tavrin_bundle_tests(<Bundle> SOURCES <file>... [END_TO_END <file>...] [DEPS <target>...])
# The tests of a standard bundle, from its tests/ folder: SOURCES against a
# registry (with the bundle's generated internal header at hand), and
# END_TO_END through a language context over the bundles folder, linked with
# DEPS as well. Both include the shared helpers of this folder.
function(tavrin_bundle_tests bundle)
  cmake_parse_arguments(ARG "" "" "SOURCES;END_TO_END;DEPS" ${ARGN})
  set(testing ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  get_filename_component(bundles ${testing} DIRECTORY)
  set(name tavrin_bundle_${bundle}_tests)
  zt_test(${name} SOURCES ${ARG_SOURCES} DEPS tavrin_bundle_${bundle} tavrin_standard_bundles)
  target_include_directories(${name} PRIVATE ${testing} ${CMAKE_CURRENT_BINARY_DIR}/../generated/${bundle})
  if(ARG_END_TO_END AND TARGET tavrin_core_api)
    set(name tavrin_bundle_${bundle}_end_to_end_tests)
    zt_test(${name} SOURCES ${ARG_END_TO_END}
      DEPS tavrin_bundle_${bundle} tavrin_standard_bundles tavrin_core_api ${ARG_DEPS})
    target_include_directories(${name} PRIVATE ${testing})
    target_compile_definitions(${name} PRIVATE
      TAVRIN_BUNDLES_DIR="${bundles}" TAVRIN_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  endif()
endfunction()
