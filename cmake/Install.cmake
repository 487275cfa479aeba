# Installing like a Linux desktop application: `cmake --install BUILD
# [--prefix P]` puts the two programs in bin/, a desktop entry, an icon in the
# hicolor theme, AppStream metadata and manual pages written from the
# programs' own --help in share/; `make package` wraps the same tree in a
# Debian package whose dependencies are read from the binaries.
include(GNUInstallDirs)

set(LEXIDRIFT_RELEASE_DATE 2026-12-22)
set(LEXIDRIFT_HOMEPAGE "https://lexidrift.org" CACHE STRING
  "Home page named by the package and the AppStream metadata, whose screenshot is the guide's docs/images/first-run.png below it")
set(LEXIDRIFT_MAINTAINER "Lexidrift developers <developers@lexidrift.org>" CACHE STRING
  "Maintainer named by the Debian package")

set(lexidrift_data ${CMAKE_CURRENT_SOURCE_DIR}/data)
set(lexidrift_gen ${CMAKE_BINARY_DIR}/data)
set(lexidrift_man_script ${CMAKE_CURRENT_LIST_DIR}/ManPage.cmake)

install(TARGETS lexidrift-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page of one program, written after every build of it.
find_program(HELP2MAN help2man)
function(lexidrift_man_page target name)
  if(NOT HELP2MAN)
    message(WARNING "help2man not found: no manual page for ${target}")
    return()
  endif()
  set(page ${lexidrift_gen}/man/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=$<TARGET_FILE:${target}> -DNAME=${name}
            -DOUTPUT=${page} -DINCLUDE=${lexidrift_data}/${target}.h2m ${ARGN} -P ${lexidrift_man_script}
    DEPENDS ${target} ${lexidrift_man_script} ${lexidrift_data}/${target}.h2m
    COMMENT "Writing the manual page ${target}.1"
    VERBATIM)
  add_custom_target(${target}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

lexidrift_man_page(lexidrift-cli "stochastic diffusion search over text, without windows" -DCOMMANDS=ON)

set(recipe_summary_shards "run an experiment's shards under GNU parallel, here and over ssh, and merge them")
set(recipe_summary_slurm "run an experiment's shards as a Slurm array job and merge them")
# The recipes for many machines, installed as programs are (without .sh)
# from a copy under that name, whose --help the manual page is written from.
foreach(recipe shards slurm)
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/scripts/lexidrift-${recipe}.sh)
  set(program ${lexidrift_gen}/bin/lexidrift-${recipe})
  add_custom_command(OUTPUT ${program}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${program}
    DEPENDS ${source}
    VERBATIM)
  add_custom_target(lexidrift-${recipe} ALL DEPENDS ${program})
  install(PROGRAMS ${program} DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT HELP2MAN)
    continue()
  endif()
  set(page ${lexidrift_gen}/man/lexidrift-${recipe}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DHELP2MAN=${HELP2MAN} -DPROGRAM=${program} -DNAME=${recipe_summary_${recipe}}
            -DOUTPUT=${page} -DINCLUDE=${lexidrift_data}/lexidrift-${recipe}.h2m -DVERSION=${PROJECT_VERSION}
            -P ${lexidrift_man_script}
    DEPENDS ${program} ${lexidrift_man_script} ${lexidrift_data}/lexidrift-${recipe}.h2m
    COMMENT "Writing the manual page lexidrift-${recipe}.1"
    VERBATIM)
  add_custom_target(lexidrift-${recipe}-man ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

if(TARGET lexidrift)
  install(TARGETS lexidrift RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  lexidrift_man_page(lexidrift "watch stochastic diffusion search over text")

  configure_file(${lexidrift_data}/lexidrift.desktop.in ${lexidrift_gen}/${LEXIDRIFT_APP_ID}.desktop @ONLY)
  configure_file(${lexidrift_data}/lexidrift.metainfo.xml.in ${lexidrift_gen}/${LEXIDRIFT_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${lexidrift_gen}/${LEXIDRIFT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${lexidrift_gen}/${LEXIDRIFT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The drawing, and pictures of it for themes that cannot read SVG. The
  # renderer refuses a drawing that is not a valid square SVG.
  set(icon ${lexidrift_data}/lexidrift.svg)
  install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${LEXIDRIFT_APP_ID}.svg)
  add_executable(lexidrift_render_icon ${lexidrift_data}/RenderIcon.cpp)
  target_link_libraries(lexidrift_render_icon PRIVATE Qt6::Gui Qt6::Svg)
  set(icon_args "")
  set(icon_pngs "")
  foreach(size 16 24 32 48 64 128 256)
    set(png ${lexidrift_gen}/icons/${size}x${size}/${LEXIDRIFT_APP_ID}.png)
    list(APPEND icon_args ${size} ${png})
    list(APPEND icon_pngs ${png})
    install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()
  list(TRANSFORM icon_pngs REPLACE "/[^/]+$" "" OUTPUT_VARIABLE icon_dirs)
  add_custom_command(OUTPUT ${icon_pngs}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dirs}
    COMMAND lexidrift_render_icon ${icon} ${icon_args}
    DEPENDS lexidrift_render_icon ${icon}
    COMMENT "Rendering the icon"
    VERBATIM)
  add_custom_target(lexidrift-icons ALL DEPENDS ${icon_pngs})
endif()

# `make package`: build/lexidrift_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lexidrift)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_CONTACT "${LEXIDRIFT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "watch stochastic diffusion search over text")
set(CPACK_PACKAGE_DESCRIPTION [[
A population of simple agents searches a document for the best match of a
search string; the agents that agree gather in clusters. Lexidrift shows a
search live in its windows, runs convergence experiments and plots them;
lexidrift-cli runs the same searches and experiments without windows.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${LEXIDRIFT_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module rides along; the interpreter loads it and its arrays are
# NumPy's, neither of which shlibdeps can see.
if(TARGET lexidrift_python)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy")
endif()
# lexidrift-shards runs GNU parallel, over ssh with rsync copying the shards
# back; lexidrift-slurm submits with Slurm's client programs.
list(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS parallel rsync openssh-client)
list(JOIN CPACK_DEBIAN_PACKAGE_RECOMMENDS ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "slurm-client")
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")
include(CPack)

# Install into a temporary prefix and check the tree, the programs run from
# it, and the package.
if(TARGET lexidrift)
  foreach(check tree programs package)
    add_test(NAME install_${check}
      COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/install/check_install.sh ${check}
              ${CMAKE_BINARY_DIR} ${LEXIDRIFT_APP_ID} ${PROJECT_VERSION})
  endforeach()
endif()
