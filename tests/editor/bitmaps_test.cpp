// The four bitmaps: sizes, the regions and colours of the background, and that
// the committed files are what the generator draws.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/vstgui/bmp_codec.h"
#include "platform/vstgui/cbitmap.h"
#include "platform/vstgui/resources.h"
#include "tests/editor/editor_harness.h"
#include "tools/bitmap_artwork.h"

namespace korvelin::testing {
namespace {

struct Loaded {
    explicit Loaded(int id) : bitmap(new vstgui::CBitmap(id)) {}
    ~Loaded() { bitmap->forget(); }
    vstgui::CBitmap* bitmap;
    CColor at(int x, int y) const { return bitmap->picture().pixel(x, y); }
};

TEST(Bitmaps, EmbeddedUnderTheirNumbersWithTheirSizes) {
    struct Case {
        int id;
        int width;
        int height;
    };
    // Each 2x picture 1000 above its 1x one, twice as wide and high.
    for (const Case& c :
         {Case{1, 640, 420}, Case{100, 5, 5}, Case{101, 30, 30}, Case{102, 617, 364},
          Case{1001, 1280, 840}, Case{1100, 10, 10}, Case{1101, 60, 60}, Case{1102, 1234, 728}}) {
        Loaded b(c.id);
        ASSERT_TRUE(b.bitmap->isLoaded()) << c.id;
        EXPECT_EQ(b.bitmap->getWidth(), c.width) << c.id;
        EXPECT_EQ(b.bitmap->getHeight(), c.height) << c.id;
        const vstgui::ResourceData raw = vstgui::findEmbeddedResource(c.id);
        // The bit count's place: after the file header, which Windows resources lack.
        const std::size_t bitCount = raw.packed ? 14 : 28;
        ASSERT_GE(raw.size, bitCount + 2);
        EXPECT_EQ(raw.data[bitCount], 24) << "bits per pixel of " << c.id;
    }
    EXPECT_FALSE(Loaded(2).bitmap->isLoaded());
    // Loaded at scale 2 by its 1x number, a bitmap measures in units.
    vstgui::CBitmap* doubled = new vstgui::CBitmap(1, 200);
    EXPECT_EQ(doubled->picture().width(), 1280);
    EXPECT_EQ(doubled->getWidth(), 640);
    EXPECT_EQ(doubled->getHeight(), 420);
    doubled->forget();
}

TEST(Bitmaps, TheDoubleSizeBackgroundIsDrawnAtItsSizeNotEnlarged) {
    const vstgui::PixelImage one = artwork::background(100);
    const vstgui::PixelImage two = artwork::background(200);
    ASSERT_EQ(two.width(), 1280);
    // Fills and rules cover exactly twice the rows and columns: wherever the 1x
    // picture is one of the panel's plain colours all around a point, the 2x one
    // is that colour in all four pixels of the point.
    const CColor plain[] = {kLightYellow, kPanelYellow, kPanelBrown, kBlack};
    auto plainAround = [&](int x, int y, CColor c) {
        for (int v = y - 3; v <= y + 3; ++v) {
            for (int u = x - 3; u <= x + 3; ++u) {
                if (one.pixel(u, v) != c) return false;
            }
        }
        return true;
    };
    int checked = 0;
    for (int y = 3; y < 417; ++y) {
        for (int x = 3; x < 637; ++x) {
            const CColor c = one.pixel(x, y);
            if (std::find(std::begin(plain), std::end(plain), c) == std::end(plain)) continue;
            // Near text, whose glyphs at 2x are their own shapes, or an edge.
            if (!plainAround(x, y, c)) continue;
            ++checked;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    ASSERT_EQ(two.pixel(2 * x + dx, 2 * y + dy), c) << x << ", " << y;
                }
            }
        }
    }
    EXPECT_GT(checked, 180000);  // most of the 268800 points
    // Text is rasterised at twice the height: in the title, 2 × 2 blocks whose
    // four pixels differ, which no enlargement of the 1x picture has.
    int finer = 0;
    for (int y = 24; y < 104; y += 2) {
        for (int x = 24; x < 400; x += 2) {
            const std::uint32_t a = two.row(y)[x];
            finer +=
                (two.row(y)[x + 1] != a || two.row(y + 1)[x] != a || two.row(y + 1)[x + 1] != a)
                    ? 1
                    : 0;
        }
    }
    EXPECT_GT(finer, 100);
}

TEST(Bitmaps, BackgroundRegionsAndColours) {
    Loaded b(1);
    struct Case {
        int x;
        int y;
        CColor colour;
        const char* what;
    };
    const Case cases[] = {
        {0, 0, kLightYellow, "band, top left"},     {639, 8, kLightYellow, "band, last row"},
        {300, 9, kPanelYellow, "below the band"},   {11, 64, kPanelBrown, "rule starts at x 11"},
        {10, 65, kPanelYellow, "left of the rule"}, {639, 66, kPanelBrown, "rule to the edge"},
        {300, 67, kPanelYellow, "below the rule"},  {11, 92, kBlack, "tab row frame"},
        {627, 120, kBlack, "tab row frame"},        {300, 92, kBlack, "tab row top"},
        {11, 125, kPanelBrown, "bar area"},         {627, 324, kPanelBrown, "bar area"},
        {300, 325, kPanelYellow, "under the bars"}, {11, 330, kPanelBrown, "strip"},
        {627, 336, kPanelBrown, "strip"},           {300, 337, kPanelYellow, "under the strip"},
        {11, 343, kBlack, "panel frame"},           {627, 401, kBlack, "panel frame"},
        {300, 401, kBlack, "panel bottom"},         {300, 402, kPanelYellow, "below the panel"},
        {10, 300, kPanelYellow, "left margin"},     {628, 200, kPanelYellow, "right margin"},
    };
    for (const Case& c : cases) EXPECT_EQ(b.at(c.x, c.y), c.colour) << c.what;
    // Knob bodies where the knobs sit: dim in the middle, yellow in the corners.
    for (int left : {118, 153, 188, 223, 273, 308, 343, 378, 413, 551, 586}) {
        EXPECT_EQ(b.at(left + 15, 380), kDimBrown) << left;
        EXPECT_EQ(b.at(left, 365), kPanelYellow) << left;
    }
    // Captions above the knobs and the product word in the title: some black and
    // some brown ink where the texts are.
    auto inked = [&](vstgui::CRect r, int darkerThan) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y) {
            for (int x = r.left; x < r.right; ++x) n += b.at(x, y).green < darkerThan ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(inked({118, 350, 148, 364}, 150), 5);  // black caption
    EXPECT_EQ(inked({150, 350, 152, 364}, 200), 0);  // nothing between two captions
    EXPECT_GT(inked({0, 9, 140, 60}, 100), 100);     // the brown product word
}

TEST(Bitmaps, KnobPartsAndTabImages) {
    Loaded handle(100);
    EXPECT_EQ(handle.at(2, 2), kPanelYellow);
    EXPECT_NE(handle.at(0, 0), kPanelYellow);
    EXPECT_EQ(handle.at(0, 0), handle.at(4, 4));
    Loaded body(101);
    EXPECT_EQ(body.at(15, 15), kDimBrown);
    EXPECT_EQ(body.at(0, 0), kPanelYellow);
    // The soft edge: pixels between the two colours, all around the disc.
    int between = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 30; ++x) {
            const CColor c = body.at(x, y);
            between += c.red > kDimBrown.red && c.red < kPanelYellow.red ? 1 : 0;
        }
    }
    EXPECT_GT(between, 40);

    Loaded tabs(102);
    const int lefts[] = {0, 49, 109, 167, 188, 210, 231, 253, 290, 332, 406, 473, 538};
    for (int k = 0; k < 13; ++k) {
        const int top = 28 * k;
        EXPECT_EQ(tabs.at(300, top), kBlack) << k;  // frame
        EXPECT_EQ(tabs.at(300, top + 27), kBlack) << k;
        EXPECT_EQ(tabs.at(616, top + 10), kBlack) << k;
        for (int i = 0; i < 13; ++i) {
            if (i > 0) {
                EXPECT_EQ(tabs.at(lefts[i], top + 3), kBlack) << k << " edge " << i;
            }
            // The cell's corner: light for the selected name, yellow for the rest.
            EXPECT_EQ(tabs.at(lefts[i] + 1, top + 1), i == k ? kLightYellow : kPanelYellow)
                << k << " cell " << i;
        }
    }
}

std::vector<unsigned char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Bitmaps, CommittedFilesAreWhatTheGeneratorDraws) {
    // If this fails after a change of the artwork, run tools/make_bitmaps.sh.
    struct Case {
        const char* file;
        vstgui::PixelImage picture;
    };
    const Case cases[] = {{"background.bmp", artwork::background()},
                          {"knob_handle.bmp", artwork::knobHandle()},
                          {"knob_body.bmp", artwork::knobBody()},
                          {"page_tabs.bmp", artwork::pageTabs()},
                          {"background_2x.bmp", artwork::background(200)},
                          {"knob_handle_2x.bmp", artwork::knobHandle(200)},
                          {"knob_body_2x.bmp", artwork::knobBody(200)},
                          {"page_tabs_2x.bmp", artwork::pageTabs(200)}};
    for (const Case& c : cases) {
        const auto committed = readFile(std::string(KORVELIN_RESOURCES_DIR) + "/" + c.file);
        const auto drawn = vstgui::encodeBmp(c.picture);
        EXPECT_TRUE(committed == std::vector<unsigned char>(drawn.begin(), drawn.end())) << c.file;
    }
}

TEST(Bitmaps, EachNumberLoadsItsCommittedFile) {
    // The Windows build compiles the files into resources, the others embed them:
    // either way the bitmap of a number is its file.
    struct Case {
        int id;
        const char* file;
    };
    for (const Case& c : {Case{1, "background.bmp"}, Case{100, "knob_handle.bmp"},
                          Case{101, "knob_body.bmp"}, Case{102, "page_tabs.bmp"},
                          Case{1001, "background_2x.bmp"}, Case{1100, "knob_handle_2x.bmp"},
                          Case{1101, "knob_body_2x.bmp"}, Case{1102, "page_tabs_2x.bmp"}}) {
        const auto file = readFile(std::string(KORVELIN_RESOURCES_DIR) + "/" + c.file);
        vstgui::PixelImage expected;
        ASSERT_TRUE(vstgui::decodeBmp(file.data(), file.size(), expected)) << c.file;
        Loaded b(c.id);
        ASSERT_TRUE(b.bitmap->isLoaded()) << c.id;
        const vstgui::PixelImage& loaded = b.bitmap->picture();
        ASSERT_EQ(loaded.width(), expected.width()) << c.id;
        ASSERT_EQ(loaded.height(), expected.height()) << c.id;
        EXPECT_EQ(differingPixels(loaded, expected), 0) << c.id;
        const vstgui::ResourceData raw = vstgui::findEmbeddedResource(c.id);
#if defined(_WIN32)
        // A resource is the file without its 14-byte file header.
        ASSERT_TRUE(raw.packed) << c.id;
        EXPECT_TRUE(std::vector<unsigned char>(raw.data, raw.data + raw.size) ==
                    std::vector<unsigned char>(file.begin() + 14, file.end()))
            << c.id;
#else
        EXPECT_FALSE(raw.packed) << c.id;
        EXPECT_TRUE(std::vector<unsigned char>(raw.data, raw.data + raw.size) == file) << c.id;
#endif
    }
}

TEST(Bitmaps, TheReaderRefusesWhatItCannotRead) {
    auto good = vstgui::encodeBmp(vstgui::PixelImage(3, 2, kPanelBrown));
    vstgui::PixelImage out;
    ASSERT_TRUE(vstgui::decodeBmp(good.data(), good.size(), out));
    EXPECT_EQ(out.pixel(2, 1), kPanelBrown);
    struct Case {
        std::size_t offset;
        unsigned char value;
        const char* what;
    };
    const Case cases[] = {{0, 'X', "magic"},
                          {28, 8, "8 bits per pixel"},
                          {30, 1, "compressed"},
                          {18, 0, "zero width"}};
    for (const Case& c : cases) {
        auto bad = good;
        bad[c.offset] = c.value;
        vstgui::PixelImage untouched;
        EXPECT_FALSE(vstgui::decodeBmp(bad.data(), bad.size(), untouched)) << c.what;
    }
    EXPECT_FALSE(vstgui::decodeBmp(good.data(), good.size() - 1, out)) << "cut short";

    // The packed form, as Windows keeps bitmap resources: no file header.
    std::vector<unsigned char> packed(good.begin() + 14, good.end());
    vstgui::PixelImage fromPacked;
    ASSERT_TRUE(vstgui::decodePackedBmp(packed.data(), packed.size(), fromPacked));
    EXPECT_EQ(fromPacked.pixel(2, 1), kPanelBrown);
    EXPECT_FALSE(vstgui::decodeBmp(packed.data(), packed.size(), out)) << "packed is no file";
    EXPECT_FALSE(vstgui::decodePackedBmp(good.data(), good.size(), out)) << "a file is not packed";
    EXPECT_FALSE(vstgui::decodePackedBmp(packed.data(), packed.size() - 1, out)) << "cut short";
    for (const Case& c : cases) {
        if (c.offset < 14) continue;
        auto bad = packed;
        bad[c.offset - 14] = c.value;
        vstgui::PixelImage untouched;
        EXPECT_FALSE(vstgui::decodePackedBmp(bad.data(), bad.size(), untouched)) << c.what;
    }
    auto coloured = packed;
    coloured[32] = 200;  // a colour table of 200 entries pushes the pixels beyond the end
    EXPECT_FALSE(vstgui::decodePackedBmp(coloured.data(), coloured.size(), out)) << "colour table";
}

}  // namespace
}  // namespace korvelin::testing
