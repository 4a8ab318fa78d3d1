#!/usr/bin/env node
// Turns the built page and the scripts that the shell injects into C++ sources.
//
//   node embed_page.mjs page <page folder> <out.cpp> <function> [--scripts a.js b.js ...]
//     writes `korvendil::main::platform::AssetTable <function>()`: one record per
//     file of the folder (path from the folder's root with a leading "/", the
//     content type, the original size and the Brotli-compressed bytes), and the
//     global script hashes ("'sha256-<base64>'") of the given script files.
//
//   node embed_page.mjs scripts <out.cpp> <function> a.js b.js ...
//     writes `const std::vector<std::string_view>& <function>()`: the texts of the
//     script files, in the order given.
//
// <function> may carry a namespace ("korvendil::main::placeholder_assets").
// Only Node's own modules are used. The output is rewritten only when it changes,
// so an unchanged page does not rebuild the launcher.
import { brotliCompressSync, constants } from "node:zlib";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync, readdirSync, statSync, existsSync, mkdirSync } from "node:fs";
import { join, relative, sep, extname, dirname } from "node:path";

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".jpg": "image/jpeg",
  ".jpeg": "image/jpeg",
  ".webp": "image/webp",
  ".ico": "image/x-icon",
  ".woff2": "font/woff2",
  ".woff": "font/woff",
  ".txt": "text/plain; charset=utf-8",
  ".wasm": "application/wasm",
};

function fail(message) {
  process.stderr.write(`embed_page: ${message}\n`);
  process.exit(1);
}

function listFiles(folder) {
  const out = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir).sort()) {
      const full = join(dir, name);
      const st = statSync(full);
      if (st.isDirectory()) walk(full);
      else if (st.isFile()) out.push(full);
    }
  };
  walk(folder);
  return out;
}

// A C++ string literal of arbitrary bytes, cut into lines of moderate length.
// Octal escapes are always three digits, so a following digit never joins them.
function bytesLiteral(bytes) {
  const lines = [];
  let line = "";
  for (const b of bytes) {
    line += "\\" + b.toString(8).padStart(3, "0");
    if (line.length >= 120) {
      lines.push(`"${line}"`);
      line = "";
    }
  }
  if (line.length > 0 || lines.length === 0) lines.push(`"${line}"`);
  return lines.join("\n    ");
}

// Plain printable ASCII stays readable; anything else goes through escapes.
function cppText(text) {
  if (/^[\x20-\x7e]*$/.test(text) && !/["\\?]/.test(text)) return `"${text}"`;
  return bytesLiteral(Buffer.from(text, "utf8"));
}

function splitFunction(qualified) {
  const parts = qualified.split("::");
  const name = parts.pop();
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) fail(`bad function name ${qualified}`);
  return { namespaces: parts.filter((p) => p.length > 0), name };
}

function wrapInNamespaces(namespaces, body) {
  if (namespaces.length === 0) return body;
  return `namespace ${namespaces.join("::")} {\n\n${body}\n}  // namespace ${namespaces.join("::")}\n`;
}

function writeIfChanged(path, text) {
  if (existsSync(path) && readFileSync(path, "utf8") === text) return;
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text);
}

export function scriptHash(sourceBytes) {
  return `'sha256-${createHash("sha256").update(sourceBytes).digest("base64")}'`;
}

function embedPage(folder, outPath, qualified, scripts) {
  if (!existsSync(folder) || !statSync(folder).isDirectory()) fail(`no page folder ${folder}`);
  const files = listFiles(folder);
  if (!files.some((f) => relative(folder, f) === "index.html")) fail(`${folder} has no index.html`);
  const { namespaces, name } = splitFunction(qualified);
  const blobs = [];
  const records = [];
  files.forEach((file, i) => {
    const raw = readFileSync(file);
    const packed = brotliCompressSync(raw, {
      params: { [constants.BROTLI_PARAM_QUALITY]: 11, [constants.BROTLI_PARAM_SIZE_HINT]: raw.length },
    });
    const path = "/" + relative(folder, file).split(sep).join("/");
    const type = CONTENT_TYPES[extname(file).toLowerCase()] ?? "application/octet-stream";
    blobs.push(`constexpr char kFile${i}[] =\n    ${bytesLiteral(packed)};`);
    records.push(
      `        {${cppText(path)}, ${cppText(type)}, ${raw.length}u, std::string_view(kFile${i}, ${packed.length}u)},`,
    );
  });
  const hashes = scripts.map((s) => `        ${cppText(scriptHash(readFileSync(s)))},`);
  const body = `namespace {

${blobs.join("\n")}

}  // namespace

const korvendil::main::platform::AssetTable& ${name}() {
    static const korvendil::main::platform::AssetTable table{
        {
${records.join("\n")}
        },
        {
${hashes.join("\n")}
        },
    };
    return table;
}
`;
  const text = `// Generated by scripts/embed_page.mjs from ${relative(process.cwd(), folder) || folder}. Do not edit.
#include "main/platform/asset_table.hpp"

${wrapInNamespaces(namespaces, body)}`;
  writeIfChanged(outPath, text);
}

function embedScripts(outPath, qualified, scripts) {
  const { namespaces, name } = splitFunction(qualified);
  const items = scripts.map((s) => `        std::string_view(${cppText(readFileSync(s, "utf8"))}),`);
  const body = `const std::vector<std::string_view>& ${name}() {
    static const std::vector<std::string_view> scripts{
${items.join("\n")}
    };
    return scripts;
}
`;
  const text = `// Generated by scripts/embed_page.mjs. Do not edit.
#include <string_view>
#include <vector>

${wrapInNamespaces(namespaces, body)}`;
  writeIfChanged(outPath, text);
}

const [mode, ...rest] = process.argv.slice(2);
if (mode === "page") {
  const [folder, outPath, qualified, ...more] = rest;
  if (!folder || !outPath || !qualified) fail("usage: page <folder> <out.cpp> <function> [--scripts ...]");
  const at = more.indexOf("--scripts");
  const scripts = at >= 0 ? more.slice(at + 1) : [];
  embedPage(folder, outPath, qualified, scripts);
} else if (mode === "scripts") {
  const [outPath, qualified, ...scripts] = rest;
  if (!outPath || !qualified) fail("usage: scripts <out.cpp> <function> a.js ...");
  embedScripts(outPath, qualified, scripts);
} else {
  fail("the first argument is page or scripts");
}
