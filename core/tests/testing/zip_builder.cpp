/*
 * Turns a ZipSpec into archive bytes in stages. prepare derives the flags, CRC and sizes of each
 * entry, write_local builds its local record, and build_zip lays the records out and settles their
 * offsets. Only then can write_central emit the directory, since it reads the offsets and sums
 * left in the Prepared values. The end records come last, from the sizes of what was written.
 * Overrides replace a derived value through value_or, so the rest of the archive stays consistent
 * around a false field.
 */
#include "testing/zip_builder.hpp"

#include <zlib.h>

#include <stdexcept>

namespace korvendil::test {
namespace {

// Written in a 32-bit field to say that the real value stands in the ZIP64 block.
constexpr std::uint32_t kSaturated32 = 0xFFFFFFFF;

// Low byte first, as ZIP wants. Higher bits are dropped: 0x12345 is written as 45 23.
void put16(std::string& out, std::uint64_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(std::string& out, std::uint64_t v) {
    put16(out, v & 0xFFFF);
    put16(out, (v >> 16) & 0xFFFF);
}
void put64(std::string& out, std::uint64_t v) {
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

bool has_high_byte(std::string_view name) {
    for (const char c : name) {
        // Where char is signed, 0xC3 would be negative and fail the comparison without the cast.
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

// Everything about one entry that does not depend on where it is written.
struct Prepared {
    // Points into the caller's ZipSpec, which must outlive this object.
    const ZipEntrySpec* spec = nullptr;
    std::string stored;  // the data as written
    std::uint16_t flags = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t unpacked = 0;
    bool saturate_sizes = false;
    std::string local;   // local header, name, extra, data and descriptor
    std::uint64_t offset = 0;
};

// Packs the values in the order given, which must be the one ZIP64 fixes: unpacked size,
// compressed size, offset. Two values make 4 + 16 = 20 bytes, the number local_data_start counts
// on.
std::string zip64_block(const std::vector<std::uint64_t>& values, Zip64Block mode) {
    if (mode == Zip64Block::none || values.empty()) return {};
    std::string data;
    for (const std::uint64_t v : values) put64(data, v);
    // The byte goes before the length is written, so the block agrees with itself (15 for two
    // values) while its last value is cut.
    if (mode == Zip64Block::short_) data.pop_back();
    std::string block;
    put16(block, 0x0001);
    put16(block, data.size());
    block += data;
    return mode == Zip64Block::twice ? block + block : block;
}

Prepared prepare(const ZipEntrySpec& e) {
    Prepared p;
    p.spec = &e;
    p.stored = e.method == 8 ? raw_deflate(e.data) : e.data;
    p.flags = e.flags;
    if (!e.raw_flags && has_high_byte(e.name)) p.flags |= 0x0800;
    if (e.data_descriptor) p.flags |= 0x0008;
    // The CRC covers the content before compression, also for method 8.
    p.crc = e.crc.value_or(zip_crc32(e.data));
    p.compressed = e.compressed_size.value_or(p.stored.size());
    p.unpacked = e.unpacked_size.value_or(e.data.size());
    // Overrides count here too: a compressed_size of 0x100000000 switches to ZIP64 even for empty
    // data. Exactly 0xFFFFFFFF does not, and is written as a plain size.
    p.saturate_sizes = e.zip64 || p.compressed > kSaturated32 || p.unpacked > kSaturated32;
    return p;
}

void write_local(Prepared& p, std::string_view data) {
    const ZipEntrySpec& e = *p.spec;
    const std::string name = e.local_name.value_or(e.name);
    std::string extra;
    // The local block is a normal one whatever zip64_block says; that setting shapes the central
    // header only.
    if (p.saturate_sizes) extra = zip64_block({p.unpacked, p.compressed}, Zip64Block::normal);
    extra += e.local_extra;
    const bool descriptor = e.data_descriptor;
    std::string& out = p.local;
    put32(out, 0x04034b50);
    // The version needed to extract: 45 for ZIP64, 20 otherwise.
    put16(out, p.saturate_sizes ? 45 : 20);
    put16(out, e.local_flags.value_or(p.flags));
    put16(out, e.local_method.value_or(e.method));
    put16(out, 0);     // time
    put16(out, 0x21);  // 1980-01-01
    put32(out, e.local_crc.value_or(descriptor ? 0 : p.crc));
    // With a descriptor the header sizes are zero, or saturated under ZIP64, where the extra block
    // still carries the real ones.
    const std::uint64_t sizes_default = p.saturate_sizes ? kSaturated32 : 0;
    put32(out, e.local_compressed_size.value_or(descriptor ? sizes_default : p.saturate_sizes ? kSaturated32 : p.compressed));
    put32(out, e.local_unpacked_size.value_or(descriptor ? sizes_default : p.saturate_sizes ? kSaturated32 : p.unpacked));
    put16(out, name.size());
    put16(out, extra.size());
    out += name;
    out += extra;
    out += data;
    if (descriptor) {
        put32(out, 0x08074b50);
        put32(out, p.crc);
        // ZIP64 widens the descriptor's sizes to 8 bytes each. The compressed size comes first
        // here, the reverse of the extra block.
        if (p.saturate_sizes) {
            put64(out, p.compressed);
            put64(out, p.unpacked);
        } else {
            put32(out, p.compressed);
            put32(out, p.unpacked);
        }
    }
}

std::uint64_t local_data_start(const Prepared& p) {
    const ZipEntrySpec& e = *p.spec;
    // Must match what write_local puts before the data: 30 fixed bytes, the local name, the ZIP64
    // block and the extra. For the name "a.txt" and no extras the data starts at 35.
    return 30 + e.local_name.value_or(e.name).size() + (p.saturate_sizes ? 20 : 0) + e.local_extra.size();
}

void write_central(std::string& out, const Prepared& p) {
    const ZipEntrySpec& e = *p.spec;
    const std::uint64_t offset = e.local_offset.value_or(p.offset);
    const bool saturate_offset = e.zip64 || offset > kSaturated32;
    std::vector<std::uint64_t> wide;
    // Only saturated fields go in the block, so an entry with small sizes and a far offset carries
    // the offset alone.
    if (p.saturate_sizes) wide = {p.unpacked, p.compressed};
    if (saturate_offset) wide.push_back(offset);
    std::string extra = zip64_block(wide, e.zip64_block) + e.central_extra;
    const bool folder = !e.name.empty() && e.name.back() == '/';
    std::uint32_t attributes = folder ? 0x10 : 0;
    // The Unix mode sits in the high 16 bits, above the MS-DOS attributes, so a folder has both.
    if (e.host == 3) attributes |= (folder ? 040755u : 0100644u) << 16;
    put32(out, 0x02014b50);
    // Host in the high byte, version in the low one: host 3 with version 20 gives 0x0314.
    put16(out, std::uint16_t{e.host} << 8 | (wide.empty() ? 20 : 45));
    put16(out, wide.empty() ? 20 : 45);
    put16(out, p.flags);
    put16(out, e.method);
    put16(out, 0);
    put16(out, 0x21);
    put32(out, p.crc);
    put32(out, p.saturate_sizes ? kSaturated32 : p.compressed);
    put32(out, p.saturate_sizes ? kSaturated32 : p.unpacked);
    put16(out, e.name.size());
    put16(out, extra.size());
    put16(out, e.comment.size());
    put16(out, e.disk_start);
    put16(out, 0);  // internal attributes
    put32(out, e.external_attributes.value_or(attributes));
    put32(out, saturate_offset ? kSaturated32 : offset);
    out += e.name;
    out += extra;
    out += e.comment;
}

}  // namespace

std::uint32_t zip_crc32(std::string_view data) {
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::size_t at = 0;
    while (at < data.size()) {
        // zlib takes the length as uInt, so the data goes in pieces of at most 1 GiB: 3 GiB takes
        // three rounds. Empty data skips the loop and gives 0.
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - at, 1u << 30));
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(data.data() + at), chunk);
        at += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

std::string raw_deflate(std::string_view data) {
    z_stream stream{};
    // The negative window bits ask for raw DEFLATE with a 32 KiB window and no zlib header or
    // checksum.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2");
    }
    // Room for the worst case lets a single deflate call finish, so a status other than
    // Z_STREAM_END is an error.
    std::string out(deflateBound(&stream, data.size()) + 16, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    // Freed before the status check, so that the throw does not leak the state. total_out belongs
    // to the stream object and is still readable.
    deflateEnd(&stream);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    return out;
}

ZipEntrySpec zip_file(std::string name, std::string data, std::uint16_t method) {
    ZipEntrySpec e;
    e.name = std::move(name);
    e.data = std::move(data);
    e.method = method;
    return e;
}

// The name must end in '/', since write_central knows a folder by that alone.
ZipEntrySpec zip_folder(std::string name) {
    ZipEntrySpec e;
    e.name = std::move(name);
    return e;
}

std::string build_zip(const ZipSpec& spec) {
    std::vector<Prepared> entries;
    entries.reserve(spec.entries.size());
    for (const ZipEntrySpec& e : spec.entries) entries.push_back(prepare(e));

    // Entries written inside another one's data come first, so their bytes
    // are known when the outer entry is written.
    std::vector<std::vector<std::size_t>> inner_of(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (const auto outer = entries[i].spec->inside_of) {
            write_local(entries[i], entries[i].stored);
            // at() throws when inside_of names an index past the last entry.
            inner_of.at(*outer).push_back(i);
        }
    }
    std::string body = spec.leading_gap;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Prepared& p = entries[i];
        if (p.spec->inside_of) continue;
        p.offset = body.size();
        std::string data;
        for (const std::size_t j : inner_of[i]) {
            Prepared& inner = entries[j];
            // Inner records follow the outer header directly. With the outer entry at 0 and named
            // "a.txt", the first inner one is at 35 and the second at 35 plus the length of the
            // first record.
            inner.offset = p.offset + local_data_start(p) + data.size();
            data += inner.local;
        }
        // A local record has at least 30 bytes, so empty data means that no entry lies inside this
        // one.
        if (data.empty()) {
            write_local(p, p.stored);
        } else {
            // The outer entry stores the inner records and its own bytes.
            data += p.stored;
            p.stored = data;
            // The sums from prepare covered the entry's own bytes only and are taken again over
            // the joined data. Both sizes are the same number, which fits a stored outer entry.
            p.crc = p.spec->crc.value_or(zip_crc32(data));
            p.compressed = p.spec->compressed_size.value_or(data.size());
            p.unpacked = p.spec->unpacked_size.value_or(data.size());
            write_local(p, p.stored);
        }
        body += p.local;
    }

    // Offsets count from the start of body, which includes leading_gap but not prepend. With 10
    // bytes prepended and a gap of 4, the first entry is recorded at 4 and stands at byte 14.
    const std::uint64_t directory_offset = body.size();
    std::string directory;
    for (const Prepared& p : entries) write_central(directory, p);
    directory += spec.directory_tail;
    body += directory;

    std::string out = spec.prepend + body;
    const std::uint64_t count = entries.size();
    if (spec.zip64_end) {
        const std::uint64_t record_offset = body.size();
        std::string record;
        put32(record, spec.zip64_signature.value_or(0x06064b50));
        // The record is 56 bytes and its size field leaves out the signature and itself: 56 - 12 =
        // 44, plus the extensible data.
        put64(record, spec.zip64_record_size.value_or(44 + spec.zip64_extensible_data.size()));
        put16(record, 45);
        put16(record, 45);
        put32(record, spec.zip64_disk.value_or(0));
        put32(record, spec.zip64_directory_disk.value_or(0));
        put64(record, spec.zip64_entries_on_disk.value_or(count));
        put64(record, spec.zip64_entries.value_or(count));
        put64(record, spec.zip64_directory_size.value_or(directory.size()));
        put64(record, spec.zip64_directory_offset.value_or(directory_offset));
        record += spec.zip64_extensible_data;
        put32(record, 0x07064b50);
        put32(record, spec.locator_disk.value_or(0));
        put64(record, spec.locator_offset.value_or(record_offset));
        put32(record, spec.locator_total_disks.value_or(1));
        out += record;
    }
    // Saturating the end record does not add the ZIP64 records; zip64_end does that, so either can
    // be had without the other.
    const bool saturate = spec.saturate_end;
    put32(out, 0x06054b50);
    put16(out, spec.end_disk.value_or(0));
    put16(out, spec.end_directory_disk.value_or(0));
    put16(out, spec.end_entries_on_disk.value_or(saturate ? 0xFFFF : count));
    put16(out, spec.end_entries.value_or(saturate ? 0xFFFF : count));
    put32(out, spec.end_directory_size.value_or(saturate ? kSaturated32 : directory.size()));
    put32(out, spec.end_directory_offset.value_or(saturate ? kSaturated32 : directory_offset));
    // An override changes the stated length only; the comment is still written whole.
    put16(out, spec.end_comment_length.value_or(spec.comment.size()));
    out += spec.comment;
    out += spec.append;
    return out;
}

}  // namespace korvendil::test
