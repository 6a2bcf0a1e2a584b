// The journal presets: the installed table read whole and complete, bad entries of a user's
// table reported and left out, a user's table over the installed one, the journal kept in
// layout documents only when one was chosen.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "temp_dir.h"
#include "velkaro/files/journal_presets.h"
#include "velkaro/files/settings_document.h"

namespace velkaro {
namespace {

using testing_support::TempDir;

Value table_of(std::initializer_list<Value> entries) {
    Value doc = Value::object();
    doc["version"] = 1;
    doc["journals"] = Value::array();
    for (const Value& e : entries) doc["journals"].push_back(e);
    return doc;
}

Value entry(std::string name, double width_mm) {
    return Value{{"name", name}, {"journal", "Lab"}, {"column", "1 column"}, {"width_mm", width_mm}};
}

TEST(JournalPresets, InstalledTableIsCompleteAndInItsUnits) {
    const JournalTable table = load_journal_table(VELKARO_JOURNAL_TABLE);
    EXPECT_TRUE(table.problems.empty()) << table.problems.front();
    ASSERT_GE(table.presets.size(), 9u);

    // Every entry states every key, so a journal's silence is written down, not forgotten.
    std::ifstream in(VELKARO_JOURNAL_TABLE);
    const Value raw = Value::parse(in);
    const std::vector<std::string> keys = {"name", "journal", "column", "width_mm", "max_height_mm",
                                           "min_text_pt", "max_text_pt", "min_line_pt", "photo_dpi",
                                           "advised_dpi", "formats", "max_file_mb", "fonts", "source",
                                           "read", "checked", "checked_against", "note"};
    std::set<std::string> journals;
    for (const Value& e : raw.at("journals")) {
        SCOPED_TRACE(e.at("name").get<std::string>());
        for (const std::string& key : keys) EXPECT_TRUE(e.contains(key)) << key;
        EXPECT_EQ(e.size(), keys.size());
        EXPECT_TRUE(e.at("source").get<std::string>().starts_with("https://"));
        EXPECT_EQ(e.at("read").get<std::string>().size(), 10u);  // YYYY-MM-DD
        // A check names the stored copy it was made against.
        EXPECT_EQ(e.at("checked").empty(), e.at("checked_against").get<std::string>().empty());
        journals.insert(e.at("journal").get<std::string>());
    }
    for (const char* j : {"Nature", "Science", "Cell Press", "PLOS", "PNAS", "Elsevier", "BMC", "IEEE", "ACS"})
        EXPECT_TRUE(journals.count(j)) << j;
    for (const char* name : {"nature-1col", "nature-2col", "science-1col", "cell-1col", "plos-2col"})
        EXPECT_NE(find_journal(table.presets, name), nullptr) << name;

    // As the journal's own figure guide gives it.
    const JournalPreset* nature = find_journal(table.presets, "nature-2col");
    ASSERT_NE(nature, nullptr);
    EXPECT_EQ(nature->width_mm, 183);
    EXPECT_EQ(nature->max_height_mm, 170);
    EXPECT_EQ(nature->min_text_pt, 5);
    EXPECT_EQ(nature->max_text_pt, 7);
    EXPECT_EQ(nature->photo_dpi, 300);
    EXPECT_EQ(nature->advised_dpi, 450);
    EXPECT_EQ(journal_choice_text(*nature), "Nature \u2014 2 columns, 183 mm");
    const JournalPreset* plos = find_journal(table.presets, "plos-2col");
    ASSERT_NE(plos, nullptr);
    EXPECT_EQ(plos->width_mm, 190.5);
    EXPECT_EQ(plos->formats, std::vector<std::string>{"TIFF"});
    EXPECT_EQ(plos->max_file_mb, 10);
}

TEST(JournalPresets, UnusableEntriesAreNamedAndLeftOut) {
    struct Case {
        Value entry;
        std::string problem;  // a part of the sentence
    };
    Value no_name = entry("x", 89);
    no_name.erase("name");
    Value no_width = entry("no-width", 89);
    no_width.erase("width_mm");
    const auto with = [](Value e, const char* key, Value v) {
        e[key] = std::move(v);
        return e;
    };
    const Case cases[] = {
        {Value("nature"), "entry 2 is not an object"},
        {no_name, "has no \u201cname\u201d"},
        {with(entry("x", 89), "name", "Nature 2"), "has the name \u201cNature 2\u201d"},
        {with(entry("x", 89), "journal", ""), "an empty \u201cjournal\u201d"},
        {no_width, "(\u201cno-width\u201d) has no \u201cwidth_mm\u201d"},
        // Inches, centimetres and text where millimetres belong.
        {entry("inches", 3.5), "\u201cwidth_mm\u201d 3.5, not 20 to 500 mm"},
        {with(entry("cm", 89), "max_height_mm", 17), "\u201cmax_height_mm\u201d 17, not 20 to 1000 mm"},
        {with(entry("text", 89), "width_mm", "183 mm"), "\u201cwidth_mm\u201d that is not a number of mm"},
        {with(with(entry("sizes", 89), "min_text_pt", 8), "max_text_pt", 6), "\u201cmin_text_pt\u201d above"},
        {with(entry("pt", 89), "min_line_pt", 0), "\u201cmin_line_pt\u201d 0, not 0.01 to 10 pt"},
        {with(entry("dpi", 89), "photo_dpi", 300.5), "\u201cphoto_dpi\u201d that is not a whole number"},
        {with(entry("dpi2", 89), "photo_dpi", 0), "\u201cphoto_dpi\u201d that is not a whole number"},
        {with(entry("formats", 89), "formats", "TIFF"), "\u201cformats\u201d that is not a list"},
        {with(entry("formats2", 89), "formats", Value::array({"TIFF", 3})), "an entry that is not a name"},
        {with(entry("checked", 89), "checked", Value::array({"width"})), "\u201cwidth\u201d under \u201cchecked\u201d"},
        {with(entry("src", 89), "source", 7), "\u201csource\u201d that is not a text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry.dump());
        // The good entries beside a bad one are read all the same.
        const JournalTable t = read_journal_table(table_of({entry("before", 89), c.entry, entry("after", 183)}), "mine: ");
        ASSERT_EQ(t.problems.size(), 1u);
        EXPECT_TRUE(t.problems[0].starts_with("mine: entry 2")) << t.problems[0];
        EXPECT_NE(t.problems[0].find(c.problem), std::string::npos) << t.problems[0];
        EXPECT_TRUE(t.problems[0].ends_with("; it was left out.")) << t.problems[0];
        ASSERT_EQ(t.presets.size(), 2u);
        EXPECT_EQ(t.presets[0].name, "before");
        EXPECT_EQ(t.presets[1].name, "after");
    }

    // Null and missing keys are silence; formats are read in upper case under one name each.
    Value full = entry("full", 85);
    full["max_height_mm"] = nullptr;
    full["formats"] = Value::array({"tif", "Jpg", "png"});
    const JournalTable ok = read_journal_table(table_of({full, entry("full", 170)}), "");
    ASSERT_EQ(ok.presets.size(), 1u);
    EXPECT_FALSE(ok.presets[0].max_height_mm);
    EXPECT_EQ(ok.presets[0].formats, (std::vector<std::string>{"TIFF", "JPEG", "PNG"}));
    ASSERT_EQ(ok.problems.size(), 1u);
    EXPECT_NE(ok.problems[0].find("entry 2 (\u201cfull\u201d) repeats a name"), std::string::npos);

    for (const Value& doc : {Value::object(), Value{{"journals", "nature"}}, Value::array()}) {
        const JournalTable none = read_journal_table(doc, "x: ");
        EXPECT_TRUE(none.presets.empty());
        ASSERT_EQ(none.problems.size(), 1u);
        EXPECT_NE(none.problems[0].find("no list \u201cjournals\u201d"), std::string::npos);
    }
}

TEST(JournalPresets, UsersTableAddsToTheInstalledOne) {
    TempDir dir;
    // No table of one's own is no problem; an unreadable one is said and changes nothing.
    EXPECT_TRUE(load_journal_table(dir.file("journals.json"), true).problems.empty());
    EXPECT_EQ(load_journal_table(dir.file("journals.json")).problems.size(), 1u);
    std::ofstream(dir.file("journals.json")) << "{\"journals\": [ {\"name\": ";
    const JournalTable broken = load_journal_table(dir.file("journals.json"), true);
    EXPECT_TRUE(broken.presets.empty());
    ASSERT_EQ(broken.problems.size(), 1u);
    EXPECT_TRUE(broken.problems[0].starts_with(dir.file("journals.json") + ": ")) << broken.problems[0];

    JournalTable installed = read_journal_table(table_of({entry("a-1col", 89), entry("b-1col", 85)}), "");
    Value mine = entry("a-1col", 80);
    mine["photo_dpi"] = 600;
    JournalTable own = read_journal_table(table_of({entry("lab-wide", 300), mine, entry("Bad", 80)}), "own: ");
    const JournalTable merged = merged_journal_tables(std::move(installed), std::move(own));
    ASSERT_EQ(merged.presets.size(), 3u);
    EXPECT_EQ(merged.presets[0].name, "a-1col");  // replaced in its place
    EXPECT_EQ(merged.presets[0].width_mm, 80);
    EXPECT_EQ(merged.presets[0].photo_dpi, 600);
    EXPECT_EQ(merged.presets[1].name, "b-1col");
    EXPECT_EQ(merged.presets[2].name, "lab-wide");
    ASSERT_EQ(merged.problems.size(), 1u);
    EXPECT_TRUE(merged.problems[0].starts_with("own: entry 3")) << merged.problems[0];
}

TEST(JournalPresets, LayoutKeepsTheJournalOnlyWhenChosen) {
    LayoutSettings s;
    s.print.width_mm = 183;
    const std::string plain = settings_document_text(s);
    EXPECT_EQ(plain.find("journal"), std::string::npos);

    s.print.journal = "nature-2col";
    const std::string text = settings_document_text(s);
    EXPECT_NE(text.find("\"boundary_width_pt\": 0.5,"), std::string::npos);
    EXPECT_TRUE(text.ends_with(std::string("  \"journal\": \"nature-2col\"") + std::string(kLineEnd) + "}"));
    EXPECT_EQ(read_layout_settings(Value::parse(text)).print, s.print);

    // The natural size is no journal's column.
    Value doc = Value::parse(text);
    doc["figure_width_mm"] = nullptr;
    EXPECT_EQ(read_layout_settings(doc).print.journal, "");
    doc["figure_width_mm"] = 89;
    doc["journal"] = 7;
    EXPECT_EQ(read_layout_settings(doc).print.journal, "");
}

}  // namespace
}  // namespace velkaro
