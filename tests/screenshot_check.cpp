// Tells whether a screenshot is blank: screenshot_check FILE.png
// A blank page is (nearly) one colour: the check fails when fewer than 0.5 % of the pixels differ
// from the most common colour (the background) or when the picture has fewer than 8 colours.
// Reads the 8-bit RGB or RGBA, non-interlaced PNG files that chromium writes.
// Exit status 0 (not blank, statistics on standard output), 1 (blank or not readable), 2 (usage).
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads a 4-byte big-endian unsigned integer, the byte order PNG uses for chunk lengths and header
// fields; bytes 00 00 01 02 give 258.
std::uint32_t be32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// px holds one value per pixel, row by row, with red in bits 16–23, green in bits 8–15 and blue in
// bits 0–7; any alpha byte is dropped.
struct Image {
    std::uint32_t w = 0, h = 0;
    std::vector<std::uint32_t> px;  // RGB packed
};

// Decodes an 8-bit RGB or RGBA, non-interlaced PNG (what chromium writes); empty on failure.
Image decode_png(const std::string& file, std::string& why) {
    Image img;
    const std::string d = file;
    const auto* u = reinterpret_cast<const unsigned char*>(d.data());
    // 33 bytes is the 8-byte signature plus one whole IHDR chunk: a 4-byte length, a 4-byte type,
    // 13 data bytes and a 4-byte CRC.
    if (d.size() < 33 || d.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        why = "not a PNG file";
        return {};
    }
    std::string idat;
    int colour = -1, depth = 0, interlace = 0;
    // Each chunk is a length, a type, its data and a CRC, hence the 12 extra bytes; the CRCs are
    // not checked.
    for (std::size_t at = 8; at + 12 <= d.size();) {
        const std::uint32_t len = be32(u + at);
        const std::string type = d.substr(at + 4, 4);
        // A chunk running past the end of the file stops the walk, and the chunks read so far are
        // still used.
        if (at + 12 + len > d.size()) break;
        const unsigned char* data = u + at + 8;
        if (type == "IHDR") {
            img.w = be32(data);
            img.h = be32(data + 4);
            depth = data[8];
            colour = data[9];
            interlace = data[12];
        } else if (type == "IDAT") {
            // The IDAT chunks are joined because together they form a single zlib stream.
            idat.append(reinterpret_cast<const char*>(data), len);
        }
        at += 12 + len;
    }
    // Colour type 2 is RGB and 6 is RGBA, and depth 8 means one byte per channel.
    if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0 || img.w == 0 || img.h == 0) {
        why = "unexpected PNG format";
        return {};
    }
    const std::size_t bpp = colour == 6 ? 4 : 3, stride = img.w * bpp;
    // Each inflated row starts with a filter-type byte, so a row takes stride + 1 bytes; 100 RGBA
    // pixels give 401 bytes a row.
    std::vector<unsigned char> raw(img.h * (stride + 1));
    uLongf n = raw.size();
    // The inflated size must match exactly, so short data is refused.
    if (uncompress(raw.data(), &n, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK || n != raw.size()) {
        why = "PNG data cannot be inflated";
        return {};
    }
    std::vector<unsigned char> prev(stride, 0), cur(stride);
    img.px.reserve(std::size_t(img.w) * img.h);
    for (std::uint32_t y = 0; y < img.h; ++y) {
        const unsigned char f = raw[y * (stride + 1)];
        const unsigned char* s = &raw[y * (stride + 1) + 1];
        for (std::size_t i = 0; i < stride; ++i) {
            // a is the same byte one pixel to the left, b the byte above, and c the byte
            // above-left; outside the picture they count as 0, and prev is all zeros for the first
            // row.
            const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            int p = 0;
            switch (f) {
                case 0: p = 0; break;
                case 1: p = a; break;
                case 2: p = b; break;
                case 3: p = (a + b) / 2; break;
                case 4: {
                    // The Paeth predictor picks the neighbour closest to a + b - c, with ties
                    // going to a, then b; for a=10, b=20, c=15: q=15, pa=5, pb=5, pc=0, so p=c.
                    const int q = a + b - c, pa = std::abs(q - a), pb = std::abs(q - b), pc = std::abs(q - c);
                    p = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                    break;
                }
                default: why = "bad PNG filter"; return {};
            }
            // The cast makes the sum wrap modulo 256.
            cur[i] = static_cast<unsigned char>(s[i] + p);
        }
        for (std::uint32_t x = 0; x < img.w; ++x)
            img.px.push_back((std::uint32_t(cur[x * bpp]) << 16) | (std::uint32_t(cur[x * bpp + 1]) << 8) | cur[x * bpp + 2]);
        // The rebuilt row becomes the row above for the next row.
        std::swap(prev, cur);
    }
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: screenshot_check FILE.png\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string why;
    const Image img = decode_png(ss.str(), why);
    if (img.px.empty()) {
        std::cout << argv[1] << ": " << (why.empty() ? "missing" : why) << "\n";
        return 1;
    }
    std::map<std::uint32_t, std::size_t> count;
    for (const auto p : img.px) ++count[p];
    std::size_t most = 0;
    for (const auto& [colour, n] : count) most = std::max(most, n);
    // For 1000 pixels with 996 in the background colour, other is 0.004, which is below the 0.005
    // limit.
    const double other = 1.0 - static_cast<double>(most) / static_cast<double>(img.px.size());
    std::cout << argv[1] << ": " << img.w << "x" << img.h << ", " << count.size() << " colours, "
              << static_cast<int>(other * 1000) / 10.0 << " % of the pixels not background\n";
    if (other < 0.005 || count.size() < 8) {
        std::cout << argv[1] << ": blank\n";
        return 1;
    }
    return 0;
}
