# Build-time embedding of the page and of the scripts the shell injects, through
# scripts/embed_page.mjs (Node, no packages).
#
#   kv_embed_page(<target> <function> <page folder> [DEPENDS <targets or files>...] [SCRIPTS <js>...])
#     adds to <target> a generated source defining `const AssetTable& <function>()`
#     with every file of the folder, and the hashes of the SCRIPTS.
#   kv_embed_scripts(<target> <function> <js>...)
#     adds a source defining `const std::vector<std::string_view>& <function>()`.
find_program(KV_NODE node REQUIRED)
set(KV_EMBED_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/embed_page.mjs CACHE INTERNAL "The page embedding script")

function(kv_embed_page target function page_dir)
  cmake_parse_arguments(KV "" "" "DEPENDS;SCRIPTS" ${ARGN})
  string(REPLACE "::" "_" stem ${function})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.cpp)
  # A folder built by another target cannot be globbed at configure time: the
  # stamp of that target (DEPENDS) reruns the embedding; files found now count too.
  file(GLOB_RECURSE page_files CONFIGURE_DEPENDS ${page_dir}/*)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${KV_NODE} ${KV_EMBED_SCRIPT} page ${page_dir} ${out} ${function} --scripts ${KV_SCRIPTS}
    DEPENDS ${KV_EMBED_SCRIPT} ${page_files} ${KV_SCRIPTS} ${KV_DEPENDS}
    COMMENT "Embedding the page ${page_dir}"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()

function(kv_embed_scripts target function)
  string(REPLACE "::" "_" stem ${function})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${stem}.cpp)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${KV_NODE} ${KV_EMBED_SCRIPT} scripts ${out} ${function} ${ARGN}
    DEPENDS ${KV_EMBED_SCRIPT} ${ARGN}
    COMMENT "Embedding the shell's scripts"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
endfunction()
