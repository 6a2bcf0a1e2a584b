// The figure's words in layout documents and figure files: keys after the others, each written
// only when it is not its default, so files of figures without them stay as they were; values
// that do not read fall back without failing the file.
#include <gtest/gtest.h>

#include "velkaro/files/figure_document.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

std::string tail_after(const std::string& text, std::string_view key) {
    const std::size_t at = text.find("  \"" + std::string(key) + "\"");
    return at == std::string::npos ? std::string() : text.substr(at);
}

std::string lines(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += kLineEnd;
        } else {
            out += c;
        }
    }
    return out;
}

TEST(WordsSettings, KeysFollowTheOthersOnlyWhenSet) {
    LayoutSettings s;
    const std::string plain = settings_document_text(s);
    for (const std::string_view key : WORDS_KEYS) EXPECT_EQ(plain.find(key), std::string::npos) << key;

    s.window_geometry = "";  // as it is written
    s.print.width_mm = 183;
    s.words.column_headers = {{{0, 0}, "DAPI"}, {{1, 2}, "Merge \u00b5"}};
    s.words.row_headers = {{{0, 0}, "Control"}};
    s.words.row_headers_turned = false;
    s.words.header_size = TextSize{8, TextSize::Unit::pt};
    s.words.letter_style = LetterStyle::Parenthesised;
    s.words.font = FontFamily::LiberationSans;
    s.words.scale_bar_panels = "all";
    EXPECT_EQ(tail_after(settings_document_text(s), "boundary_width_pt"), lines(R"x(  "boundary_width_pt": 0.5,
  "column_headers": [{"columns": "1", "text": "DAPI"}, {"columns": "2-3", "text": "Merge \u00b5"}],
  "row_headers": [{"rows": "1", "text": "Control"}],
  "row_headers_turned": false,
  "header_size": "8pt",
  "letter_style": "(a)",
  "font": "Liberation Sans",
  "scale_bar_panels": "all"
})x"));
    // Read back, the same.
    EXPECT_EQ(read_layout_settings(Value::parse(settings_document_text(s))), s);
}

TEST(WordsSettings, ValuesAreCoercedWhenRead) {
    struct Case {
        const char* name;
        const char* json;
        LayoutWords words;
    };
    LayoutWords headers;
    headers.column_headers = {{{1, 1}, "B"}, {{0, 2}, "all three"}};
    LayoutWords sizes;
    sizes.header_size = TextSize{40, TextSize::Unit::px};
    sizes.header_color = "#123456";
    sizes.scale_bar_color = "#ffffff";
    LayoutWords flags;
    flags.row_headers_turned = false;
    flags.header_bold = true;
    flags.bold_letters = true;
    flags.letter_style = LetterStyle::Lower;
    flags.font = FontFamily::LiberationSans;
    flags.scale_bar_panels = "A,C";
    const Case cases[] = {
        {"none: the defaults", "{}", LayoutWords{}},
        {"headers that do not read are left out",
         R"({"column_headers": [{"columns": "2", "text": "B"}, {"columns": 1, "text": 5}, {"columns": "3-1", "text": "x"},
             {"text": "no span"}, "text", {"columns": "1-3", "text": "all three"}]})",
         headers},
        {"headers that are no list", R"({"column_headers": {"columns": "1"}, "row_headers": "Control"})", LayoutWords{}},
        {"sizes and colours", R"({"header_size": "40px", "header_color": " #123456 ", "scale_bar_color": "#ffffff"})", sizes},
        {"sizes and colours that do not read",
         R"({"header_size": "huge", "header_color": "red", "scale_bar_color": 7, "letter_style": "Z", "font": "Arial"})",
         LayoutWords{}},
        {"truth values and names",
         R"({"row_headers_turned": "no", "header_bold": 1, "bold_letters": "yes", "letter_style": " a ",
             "font": "liberation sans", "scale_bar_panels": " A,C "})",
         flags},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutSettings s = read_layout_settings(Value::parse(c.json));
        EXPECT_EQ(s.words, c.words);
        // The keys before them read as they always did.
        LayoutSettings others = s;
        others.words = {};
        EXPECT_EQ(others, LayoutSettings{});
    }
}

TEST(WordsSettings, FigureFilesKeepThePanelsTextsAndChannelNames) {
    FigureDocument doc;
    doc.layout.window_geometry = "";
    doc.layout.cols = 2;
    doc.layout.rows = 1;
    FigurePanel a;
    a.path = "/pics/a.tif";
    a.channel_names = {"DAPI", ""};
    doc.panels = {a, std::nullopt};
    doc.texts = {{FigurePanelText{TextPlace::TopRight, "{channels}", TextSize{7, TextSize::Unit::pt}, "#ffffff", true}},
                 {FigurePanelText{TextPlace::Centre, "n = 12", {}, {}, false}}};
    const std::string text = figure_document_text(doc, "/pics/fig.velkaro");
    EXPECT_NE(text.find(lines(R"(  "scale_bar_pos_frac": null,
  "panel_texts": {
    "A": [{"place": "top-right", "text": "{channels}", "size": "7pt", "color": "#ffffff", "outline": true}],
    "B": [{"place": "centre", "text": "n = 12"}]
  }
})")), std::string::npos) << text;
    EXPECT_NE(text.find(R"("channel_names": ["DAPI", ""])"), std::string::npos) << text;
    const FigureReadResult back = read_figure_document(Value::parse(text), "/pics");
    EXPECT_TRUE(back.problems.empty());
    EXPECT_EQ(back.doc, doc);

    // Without texts or names the file is what it was.
    FigureDocument plain = doc;
    plain.texts.clear();
    plain.panels[0]->channel_names.clear();
    const std::string plain_text = figure_document_text(plain, "/pics/fig.velkaro");
    EXPECT_EQ(plain_text.find("panel_texts"), std::string::npos);
    EXPECT_EQ(plain_text.find("channel_names"), std::string::npos);
    EXPECT_EQ(tail_after(plain_text, "scale_bar_pos_frac"), lines("  \"scale_bar_pos_frac\": null\n}"));
}

TEST(WordsSettings, FigureFileTextsThatDoNotReadAreNamed) {
    const std::string json = R"({"version": 1, "cols": 2, "rows": 1,
        "panels": [{"path": "a.tif", "channel_names": "DAPI"}, null],
        "panel_texts": {"A": [{"place": "middle", "text": "x"}, {"place": "top", "text": "kept", "size": "9 apples",
                               "color": "blue", "outline": "yes"}],
                        "C": [{"place": "top", "text": "no panel C"}],
                        "B": "not a list"}})";
    const FigureReadResult r = read_figure_document(Value::parse(json), "/pics");
    ASSERT_EQ(r.doc.texts.size(), 2u);
    ASSERT_EQ(r.doc.texts[0].size(), 1u);
    EXPECT_EQ(r.doc.texts[0][0], (FigurePanelText{TextPlace::Top, "kept", std::nullopt, std::nullopt, true}));
    EXPECT_TRUE(r.doc.texts[1].empty());
    EXPECT_TRUE(r.doc.panels[0]->channel_names.empty());
    const auto said = [&](const std::string& part) {
        for (const std::string& p : r.problems)
            if (p.find(part) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(said("Panel A: a text without a place"));
    EXPECT_TRUE(said("Panel A: \u201csize\u201d"));
    EXPECT_TRUE(said("Panel A: \u201ccolor\u201d"));
    EXPECT_TRUE(said("\u201cC\u201d"));
    EXPECT_TRUE(said("Panel B: its texts are not a list"));
    EXPECT_TRUE(said("Panel A: \u201cchannel_names\u201d"));
    EXPECT_EQ(r.problems.size(), 6u);
}

}  // namespace
}  // namespace velkaro
