// The demo service's pictures: every picture that its catalogue and news
// name is served, is a PNG of the size the document gives, and is drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>

#include <zlib.h>

#include "engine/catalog/catalog_sync.hpp"
#include "service/demo_added_games.hpp"
#include "service/demo_catalog.hpp"
#include "service/demo_documents.hpp"
#include "service/demo_pictures.hpp"

namespace korvendil {
namespace {

// Turns picture bytes back into rows of pixels and holds them against what the generated documents
// claim. The catalogue and news documents are built for this origin and scanned as text by
// patterns that spell out the same address, so the constant and both patterns must change
// together. File names cut from the links are looked up in maps filled from the picture list, and
// decode_png reads the bytes found there.
const std::string kOrigin = "https://127.0.0.1:9";

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string rows;  // filter byte + RGB per row
};

std::uint32_t read32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    // PNG integers are big-endian: 00 00 01 02 gives 258. The unsigned cast keeps a byte such as
    // 0xff from being sign-extended.
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// A small reader of the PNG files written here: IHDR, IDAT chunks, IEND, CRCs checked.
std::optional<DecodedPng> decode_png(const std::string& png) {
    if (!png.starts_with(std::string("\x89PNG\r\n\x1a\n", 8))) return std::nullopt;
    DecodedPng out;
    std::string packed;
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, so at least 12 bytes
    // must remain. Running out before IEND gives nullopt.
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t size = read32(png, at);
        if (at + 12 + size > png.size()) return std::nullopt;
        // The CRC covers type and data but not the length, so the two are cut out together. Data
        // therefore starts at offset 4 of body.
        const std::string body = png.substr(at + 4, 4 + size);
        const auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        if (crc != read32(png, at + 8 + size)) return std::nullopt;
        const std::string type = body.substr(0, 4);
        if (type == "IHDR") {
            out.width = read32(body, 4);
            out.height = read32(body, 8);
            // The row arithmetic below holds only for 8-bit RGB without interlacing, so other
            // forms are refused. The explicit length keeps the zero bytes in the string.
            if (body.substr(12, 5) != std::string("\x08\x02\x00\x00\x00", 5)) return std::nullopt;
        } else if (type == "IDAT") {
            // The IDAT chunks are pieces of one zlib stream, so they are joined first and inflated
            // once at IEND.
            packed += body.substr(4);
        } else if (type == "IEND") {
            uLongf expected = static_cast<uLongf>(out.height) * (1 + 3 * static_cast<uLongf>(out.width));
            // With one byte to spare, a stream one byte too long inflates and is caught by got !=
            // expected; a longer one does not fit and uncompress reports an error.
            out.rows.assign(expected + 1, '\0');
            uLongf got = static_cast<uLongf>(out.rows.size());
            if (uncompress(reinterpret_cast<Bytef*>(out.rows.data()), &got, reinterpret_cast<const Bytef*>(packed.data()),
                           static_cast<uLong>(packed.size())) != Z_OK || got != expected)
                return std::nullopt;
            out.rows.resize(got);
            return out;
        }
        at += 12 + size;
    }
    return std::nullopt;
}

std::size_t distinct_colours(const DecodedPng& png) {
    std::set<std::uint32_t> colours;
    const std::size_t row = 1 + 3 * static_cast<std::size_t>(png.width);
    for (std::size_t y = 0; y < png.height; ++y) {
        for (std::size_t x = 0; x < png.width; ++x) {
            // Skips the filter byte without undoing a filter. At width 2 a row is 7 bytes, so
            // pixel (1, 1) starts at 7 + 1 + 3 = 11.
            const auto* p = reinterpret_cast<const unsigned char*>(png.rows.data() + y * row + 1 + 3 * x);
            colours.insert((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
        }
    }
    return colours.size();
}

TEST(DemoPictures, EveryPictureTheDocumentsNameIsServedAtItsSizeAndDrawn) {
    std::map<std::string, std::string> served;
    for (auto& [name, bytes] : test_service::demo_picture_files()) served.emplace(name, bytes);

    // The pattern relies on the exact spacing and on url, width and height standing in this order.
    // An entry written otherwise is not matched, which the count at the end brings to light.
    const std::regex picture(R"re("url": "https://127\.0\.0\.1:9/files/([^"]+)", "width": (\d+), "height": (\d+))re");
    std::size_t named = 0;
    for (const std::string& document : {test_service::demo_catalog_document(kOrigin).bytes,
                                        test_service::demo_news_document(kOrigin).bytes}) {
        for (std::sregex_iterator it(document.begin(), document.end(), picture), end; it != end; ++it) {
            ++named;
            const std::string name = (*it)[1];
            ASSERT_TRUE(served.contains(name)) << name;
            const auto png = decode_png(served.at(name));
            ASSERT_TRUE(png) << name;
            EXPECT_EQ(png->width, std::stoul((*it)[2])) << name;
            EXPECT_EQ(png->height, std::stoul((*it)[3])) << name;
            EXPECT_GT(distinct_colours(*png), 50u) << name << " is not drawn";
        }
    }
    // Three posters (one size), three banners (two sizes) and the news picture (two sizes).
    EXPECT_EQ(named, 3u * 2 + 3u * 2 + 2u);
}

TEST(DemoPictures, AGrownCatalogueGivesEveryGameAPosterOfItsOwnShowingADemoPoster) {
    std::map<std::string, std::string> served;
    for (auto& [name, bytes] : test_service::demo_picture_files()) served.emplace(name, bytes);
    std::map<std::string, std::string> shown;
    for (auto& [name, original] : test_service::added_poster_files(40)) shown.emplace(name, original);

    const std::string document = test_service::demo_catalog_document(kOrigin, {}, 40).bytes;
    const std::regex poster(R"re("poster": \{"small": \{"url": "https://127\.0\.0\.1:9/files/([^"]+)")re");
    std::set<std::string> posters;
    for (std::sregex_iterator it(document.begin(), document.end(), poster), end; it != end; ++it) {
        const std::string name = (*it)[1];
        posters.insert(name);
        // An added game's poster name is mapped to the demo poster it shows; a name without a
        // mapping must itself be a served file.
        const std::string file = shown.contains(name) ? shown.at(name) : name;
        EXPECT_TRUE(served.contains(file)) << name << " shows " << file;
    }
    // The set folds equal names together, so 40 entries mean that no two games share a poster
    // name.
    EXPECT_EQ(posters.size(), 40u);
    EXPECT_EQ(shown.size(), 40u - test_service::demo_game_ids().size());
}

TEST(DemoPictures, TwentyThousandGamesStayUnderTheCatalogueBodyLimit) {
    const auto document = test_service::demo_catalog_document(kOrigin, {}, 20000);
    EXPECT_LT(document.size, engine::kCatalogBodyLimit);
    EXPECT_NE(document.bytes.find(R"("id": "jeu-demo-20000")"), std::string::npos);
    EXPECT_EQ(document.bytes.find(R"("id": "jeu-demo-20001")"), std::string::npos);
}

TEST(DemoPictures, TheEncoderWritesThePixelsItIsGiven) {
    const std::vector<std::uint8_t> pixels = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30};
    const auto png = decode_png(test_service::encode_png(2, 2, pixels));
    ASSERT_TRUE(png);
    // Each row opens with a zero filter byte, then two pixels: red and green, then blue and (10,
    // 20, 30). The length of 7 keeps the zeros that would otherwise end the literal.
    EXPECT_EQ(png->rows, std::string("\0\xff\0\0\0\xff\0", 7) + std::string("\0\0\0\xff\x0a\x14\x1e", 7));
}

}  // namespace
}  // namespace korvendil
