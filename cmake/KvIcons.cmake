# The launcher's icons, rendered at build time from its one logo drawing
# (data/korvendil-logo.svg) with librsvg's rsvg-convert.
#
#   kv_render_icon(<out.png> <size>)
#     a custom command that renders the logo at size by size pixels.
#   kv_embed_icon(<target> <function> <size>)
#     adds to <target> a generated source defining
#     `std::span<const std::uint8_t> <function>()` over the logo's RGBA pixels
#     at that size, row by row (scripts/png_pixels.py).
find_program(KV_RSVG_CONVERT rsvg-convert REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(KV_LOGO_SVG ${CMAKE_SOURCE_DIR}/data/korvendil-logo.svg CACHE INTERNAL "The logo drawing")
set(KV_PNG_PIXELS ${CMAKE_SOURCE_DIR}/scripts/png_pixels.py CACHE INTERNAL "The PNG reader and pixel embedder")

function(kv_render_icon out size)
  get_filename_component(folder ${out} DIRECTORY)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${KV_RSVG_CONVERT} --width ${size} --height ${size} --format png --output ${out} ${KV_LOGO_SVG}
    DEPENDS ${KV_LOGO_SVG}
    COMMENT "Rendering the logo at ${size} pixels"
    VERBATIM)
endfunction()

function(kv_embed_icon target function size)
  string(REPLACE "::" "_" stem ${function})
  set(picture ${CMAKE_CURRENT_BINARY_DIR}/${stem}-${size}.png)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
  kv_render_icon(${picture} ${size})
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${Python3_EXECUTABLE} ${KV_PNG_PIXELS} embed ${picture} ${out} ${function} ${size} ${size}
    DEPENDS ${picture} ${KV_PNG_PIXELS}
    COMMENT "Embedding the logo's ${size}-pixel pixels"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
