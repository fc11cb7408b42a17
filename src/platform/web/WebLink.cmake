# How the program becomes a page (included by CMakeLists.txt for ORNAMO_WEB):
# index.html from the page's shell, index.js, index.wasm, and index.data with
# the fonts (scripts/web gives the faces it cut to the game's letters). scripts/web
# adds the flags (fetched as they are shown), the manifest, the icons, the service
# worker and settings.json beside them.
set(ORNAMO_WEB_PAGE ${CMAKE_SOURCE_DIR}/src/platform/web/page)
set(ORNAMO_WEB_FONTS_DIR "/usr/share/fonts/truetype/dejavu" CACHE PATH "Folder of the DejaVu fonts (fonts-dejavu-core)")

# The files of the data package, in a folder of their own.
set(assets ${CMAKE_BINARY_DIR}/page-assets)
file(REMOVE_RECURSE ${assets})
file(MAKE_DIRECTORY ${assets}/fonts)
file(COPY ${ORNAMO_WEB_FONTS_DIR}/DejaVuSans.ttf ${ORNAMO_WEB_FONTS_DIR}/DejaVuSans-Bold.ttf DESTINATION ${assets}/fonts)
# The country flags as pictures of pixels (the page has no SVG renderer), /flags/xx.png,
# drawn from the flag SVGs by the desktop's tools/web-flags, packed when a folder is
# given; scripts/web gives none and puts them beside the page, fetched as they are shown.
set(ORNAMO_WEB_FLAGS_PNG_DIR "" CACHE PATH "Folder of the flag PNGs (xx.png) the page carries; empty: none")
if(ORNAMO_WEB_FLAGS_PNG_DIR)
  file(GLOB flag_pngs ${ORNAMO_WEB_FLAGS_PNG_DIR}/[a-z][a-z].png)
  if(NOT flag_pngs)
    message(FATAL_ERROR "${ORNAMO_WEB_FLAGS_PNG_DIR} holds no flag (xx.png)")
  endif()
  file(MAKE_DIRECTORY ${assets}/flags)
  file(COPY ${flag_pngs} DESTINATION ${assets}/flags)
endif()

set_target_properties(ornamo PROPERTIES OUTPUT_NAME index SUFFIX ".html")
target_link_options(ornamo PRIVATE
  # The whole program's last optimisation (binaryen's) for size: each part was
  # compiled for speed or size already (CMakeLists.txt, scripts/web), and this
  # pass mostly decides inlining and layout again; it costs no frame its time.
  -Os
  -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1
  -sINITIAL_MEMORY=67108864
  -sMAX_WEBGL_VERSION=2
  "SHELL:-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
  # The minifier of this emscripten fails on the shell.
  -sMINIFY_HTML=0
  "SHELL:--shell-file ${ORNAMO_WEB_PAGE}/shell.html"
  "SHELL:--pre-js ${ORNAMO_WEB_PAGE}/pre.js"
  "SHELL:--js-library ${CMAKE_SOURCE_DIR}/src/platform/web/library_ornamo.js"
  "SHELL:--preload-file ${assets}@/")
# The packed files too: a face cut anew (scripts/web) makes a new data package.
set_property(TARGET ornamo APPEND PROPERTY LINK_DEPENDS ${ORNAMO_WEB_PAGE}/shell.html ${ORNAMO_WEB_PAGE}/pre.js
             ${CMAKE_SOURCE_DIR}/src/platform/web/library_ornamo.js ${flag_pngs}
             ${ORNAMO_WEB_FONTS_DIR}/DejaVuSans.ttf ${ORNAMO_WEB_FONTS_DIR}/DejaVuSans-Bold.ttf)
