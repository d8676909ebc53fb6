# Building plug-in modules.
#
# ov_add_module(<target>
#   NAME <effect name>            e.g. "Emboss"; the module is "OV <name>.q7f", its menu name "OV <name>..."
#   EDITION <Pelmar1|Pelmar3>     the edition's strings, category and settings/help file names
#   SOURCES <files...>            the effect's source file(s)
#   [RESOURCES <script>]          the effect's own resource script (strings 201-204, lists, extras)
#   [LIBS <targets...>]           further libraries (imageio, glass, ...)
#   [OUTPUT_DIR <dir>]            where the module goes (default: modules/ of the build, and it is
#                                 installed; a module built elsewhere, a test's, is not)
#   [SETTINGS_LIST <height>]      control 2 is drop-down list 426 of that height (dialog units)
#   [SETTINGS_SURFACE]            row 3 of the settings dialog is the "Surface Controls" button 431
#   [SETTINGS_COLOR])             row 3 of the settings dialog is the colour button 432
#
# Creates <target>_effect (an object library with the effect and its resources, which tests link
# into programs of their own together with the shell) and <target>, the module itself.
set(OV_RESOURCE_DIR ${CMAKE_SOURCE_DIR}/resources)

function(ov_add_module target)
  cmake_parse_arguments(M "SETTINGS_SURFACE;SETTINGS_COLOR" "NAME;EDITION;RESOURCES;OUTPUT_DIR;SETTINGS_LIST" "SOURCES;LIBS"
                        ${ARGN})
  set(M_INSTALL OFF)
  if(NOT M_OUTPUT_DIR)
    set(M_OUTPUT_DIR ${OV_MODULE_DIR})
    set(M_INSTALL ON)
  endif()
  if(NOT M_NAME OR NOT M_EDITION OR NOT M_SOURCES)
    message(FATAL_ERROR "ov_add_module(${target}): NAME, EDITION and SOURCES are required")
  endif()
  set(module_name "OV ${M_NAME}")
  string(REPLACE "&" "&&" menu_name "${module_name}...")

  # The settings dialogs, with the module's own control in row 2 or 3.
  set(OV_SETTINGS_LIST "")
  set(OV_SETTINGS_EXTRA "")
  if(M_SETTINGS_LIST)
    set(OV_SETTINGS_LIST
        "control 426 \"COMBOBOX\" \"\" 85 174 55 ${M_SETTINGS_LIST} CBS_DROPDOWNLIST WS_VSCROLL WS_TABSTOP\n")
  endif()
  if(M_SETTINGS_SURFACE)
    string(APPEND OV_SETTINGS_EXTRA "control 431 \"BUTTON\" \"S&urface Controls...\" 10 190 80 14 WS_TABSTOP\n")
  endif()
  if(M_SETTINGS_COLOR)
    string(APPEND OV_SETTINGS_EXTRA "control 432 \"BUTTON\" \"\" 85 190 40 10 BS_OWNERDRAW WS_BORDER WS_TABSTOP\n")
  endif()
  set(dialogs ${CMAKE_CURRENT_BINARY_DIR}/${target}_dialogs.rc)
  configure_file(${OV_RESOURCE_DIR}/dialogs/effect_settings.rc.in ${dialogs} @ONLY)

  # The module's resource script: edition, shell, dialogs, effect, then the host-read resources.
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  set(content "# Generated for ${module_name}\n")
  string(APPEND content "include \"${OV_RESOURCE_DIR}/editions/${M_EDITION}.rc\"\n")
  string(APPEND content "include \"${OV_RESOURCE_DIR}/shell.rc\"\n")
  string(APPEND content "include \"${dialogs}\"\n")
  if(M_RESOURCES)
    get_filename_component(effect_rc "${M_RESOURCES}" ABSOLUTE)
    string(APPEND content "include \"${effect_rc}\"\n")
  endif()
  string(APPEND content "menu \"${menu_name}\"\nfilterdata\nversion \"${module_name}\"\n")
  file(CONFIGURE OUTPUT ${script} CONTENT "${content}")

  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.cpp)
  add_custom_command(
    OUTPUT ${generated}
    COMMAND ovrc ${script} ${generated} --depfile ${generated}.d
    DEPENDS ovrc ${script}
    DEPFILE ${generated}.d
    COMMENT "Compiling resources of ${module_name}"
    VERBATIM)

  add_library(${target}_effect OBJECT ${M_SOURCES} ${generated})
  target_include_directories(${target}_effect PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target}_effect PUBLIC ovplatform ovtoolkit ${M_LIBS})
  set_target_properties(${target}_effect PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)

  add_library(${target} SHARED $<TARGET_OBJECTS:ovshell> $<TARGET_OBJECTS:${target}_effect>)
  target_link_libraries(${target} PRIVATE ovplatform ovtoolkit ${M_LIBS})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".q7f"
    OUTPUT_NAME "${module_name}"
    LIBRARY_OUTPUT_DIRECTORY ${M_OUTPUT_DIR}
    CXX_VISIBILITY_PRESET hidden
    BUILD_RPATH "$ORIGIN/../lib")
  # Each module binds to its own copy of the shell, even with several modules in one process.
  target_link_options(${target} PRIVATE -Wl,-Bsymbolic)
  if(NOT OV_SANITIZE)
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY OV_MODULE_TARGETS ${target})
  # Beside the modules: the edition's help file (the settings file is created on first use).
  set(help ${OV_RESOURCE_DIR}/editions/${M_EDITION}.hlp)
  if(EXISTS ${help})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${help} ${M_OUTPUT_DIR}/
      VERBATIM)
  endif()
  if(M_INSTALL)
    # Installed, the module finds the platform library by its path from the modules folder.
    ov_install_path(to_lib ${OV_INSTALL_MODULEDIR} ${OV_INSTALL_LIBDIR})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_lib}")
    install(TARGETS ${target} LIBRARY DESTINATION ${OV_INSTALL_MODULEDIR})
    # Each edition's help file once.
    get_property(installed GLOBAL PROPERTY OV_INSTALLED_HELP)
    if(EXISTS ${help} AND NOT ${M_EDITION} IN_LIST installed)
      set_property(GLOBAL APPEND PROPERTY OV_INSTALLED_HELP ${M_EDITION})
      install(FILES ${help} DESTINATION ${OV_INSTALL_MODULEDIR})
    endif()
  endif()
endfunction()

# ov_add_effect_program(<target> EFFECT <module target> SOURCES <files...> [LIBS ...])
# A program (usually a test) that carries the shell and one effect, as a module would.
function(ov_add_effect_program target)
  cmake_parse_arguments(P "" "EFFECT" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${P_SOURCES} $<TARGET_OBJECTS:ovshell> $<TARGET_OBJECTS:${P_EFFECT}_effect>)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ovplatform ovtoolkit ${P_LIBS})
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/../lib")
endfunction()
