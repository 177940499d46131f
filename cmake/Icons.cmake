# The program's icon at every size of ICON_SIZES (tools/art/pictures.hpp),
# drawn at build time from the same code as the top bar's logo into
# ${SNAKKO_ICON_DIR}/snakkonet-SIZE.png: compiled into the executable for the
# window's icon, installed into the desktop's icon folders (Linux), and packed
# into the Windows icon file beside the version resource.
set(SNAKKO_ICON_DIR ${PROJECT_BINARY_DIR}/icons)
set(SNAKKO_ICON_SIZES 16 24 32 48 64 128 256)
set(SNAKKO_ICON_FILES "")
foreach(size ${SNAKKO_ICON_SIZES})
  list(APPEND SNAKKO_ICON_FILES ${SNAKKO_ICON_DIR}/snakkonet-${size}.png)
endforeach()

if(CMAKE_CROSSCOMPILING)
  # The drawing tool runs here, so it is built with the building machine's
  # compiler, as a project of its own.
  include(ExternalProject)
  set(host_tools ${PROJECT_BINARY_DIR}/host-tools)
  ExternalProject_Add(draw_icons_host
    SOURCE_DIR ${PROJECT_SOURCE_DIR}/tools/art
    BINARY_DIR ${host_tools}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    BUILD_COMMAND ${CMAKE_COMMAND} --build ${host_tools} --target draw_icons
    BUILD_BYPRODUCTS ${host_tools}/draw_icons
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  set(draw_icons ${host_tools}/draw_icons)
  set(draw_icons_target draw_icons_host)
else()
  set(draw_icons $<TARGET_FILE:draw_icons>)
  set(draw_icons_target draw_icons)
endif()
add_custom_command(OUTPUT ${SNAKKO_ICON_FILES}
  COMMAND ${draw_icons} ${SNAKKO_ICON_DIR}
  DEPENDS ${draw_icons_target} ${draw_icons}
  COMMENT "Drawing the program's icon")
add_custom_target(snakko_icons DEPENDS ${SNAKKO_ICON_FILES})

if(WIN32)
  # Windows shows 16 to 48 as bitmaps and 256 as PNG, which icotool keeps as
  # it is (-r).
  find_program(ICOTOOL icotool REQUIRED)
  set(SNAKKO_ICO ${PROJECT_BINARY_DIR}/icons/snakkonet.ico)
  add_custom_command(OUTPUT ${SNAKKO_ICO}
    COMMAND ${ICOTOOL} -c -o ${SNAKKO_ICO}
      ${SNAKKO_ICON_DIR}/snakkonet-16.png ${SNAKKO_ICON_DIR}/snakkonet-24.png
      ${SNAKKO_ICON_DIR}/snakkonet-32.png ${SNAKKO_ICON_DIR}/snakkonet-48.png
      -r ${SNAKKO_ICON_DIR}/snakkonet-256.png
    DEPENDS ${SNAKKO_ICON_FILES}
    COMMENT "Packing snakkonet.ico")
  add_custom_target(snakko_ico DEPENDS ${SNAKKO_ICO})
endif()
